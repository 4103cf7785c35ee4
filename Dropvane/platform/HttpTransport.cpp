/*
 * Reads a request body made of byte pieces and file ranges as one run of bytes, looks up headers,
 * and hands a result to the coroutine awaiting it. Appending keeps a body's size equal to the sum
 * of its parts. A reader holds its own copy of the body and moves forward through it, so sending
 * again takes a new reader. Copies of a pending result share one state, in which the first resolve
 * wins and later ones are ignored.
 */
#include "HttpTransport.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cerrno>

#include <unistd.h>

namespace dropvane {

BodyFile::BodyFile(int fd, QString path)
    : m_fd(fd)
    , m_path(std::move(path)) {}

BodyFile::~BodyFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

HttpBody &HttpBody::append(QByteArray bytes) {
    m_size += bytes.size();
    m_parts.append(std::move(bytes));
    return *this;
}

HttpBody &HttpBody::append(FileRange range) {
    m_size += range.length;
    m_parts.append(std::move(range));
    return *this;
}

HttpBodyReader::HttpBodyReader(HttpBody body)
    : m_body(std::move(body)) {}

qint64 HttpBodyReader::read(char *into, qint64 capacity) {
    qint64 done = 0;
    while (m_state == State::reading && done < capacity) {
        // The end is noticed only on a further round: a read whose last byte exactly fills the
        // buffer leaves the state at reading, and the next one returns 0 and sets finished.
        if (m_part >= m_body.parts().size()) {
            m_state = State::finished;
            break;
        }
        const HttpBody::Part &part = m_body.parts().at(m_part);
        qint64 partSize = 0;
        qint64 n = 0;
        if (const auto *bytes = std::get_if<QByteArray>(&part)) {
            partSize = bytes->size();
            // With a capacity of 10 and parts of 4 and 8 bytes, the first round copies 4, the
            // second min(10 - 4, 8 - 0) = 6, and the next read resumes at offset 6.
            n = std::min(capacity - done, partSize - m_offsetInPart);
            std::copy_n(bytes->constData() + m_offsetInPart, n, into + done);
        } else {
            const auto &range = std::get<HttpBody::FileRange>(part);
            partSize = range.length;
            const qint64 want = std::min(capacity - done, partSize - m_offsetInPart);
            // An empty range must skip pread, whose 0 would be taken for a file that ended early.
            if (want > 0) {
                n = ::pread(range.file->fd(), into + done, size_t(want), range.offset + m_offsetInPart);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    m_state = State::unreadable;
                    m_failure = qt_error_string(errno);
                    break;
                }
                if (n == 0) {
                    // The file is shorter than when the body was built.
                    m_state = State::endedEarly;
                    break;
                }
            }
        }
        done += n;
        m_offsetInPart += n;
        if (m_offsetInPart >= partSize) {
            ++m_part;
            m_offsetInPart = 0;
        }
    }
    m_bytesRead += done;
    return done;
}

std::optional<QByteArray> HttpBodyReader::readAll(const HttpBody &body) {
    HttpBodyReader reader(body);
    QByteArray all(body.size(), Qt::Uninitialized);
    const qint64 n = reader.read(all.data(), all.size());
    // Finished is not asked for: the buffer has exactly the body's size, so a complete read
    // normally stops while still in the reading state.
    if (n != body.size() || reader.state() == State::endedEarly || reader.state() == State::unreadable) {
        return std::nullopt;
    }
    return all;
}

QByteArray HttpRequest::rawHeader(QByteArrayView name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool HttpRequest::hasRawHeader(QByteArrayView name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// Replaces the first match in place, keeping its position and the spelling of its name; a new name
// goes last.
void HttpRequest::setRawHeader(const QByteArray &name, const QByteArray &value) {
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

PendingHttpResult::PendingHttpResult()
    : m_state(std::make_shared<State>()) {}

void PendingHttpResult::resolve(HttpResult result) {
    if (m_state->result) {
        return;
    }
    m_state->result = std::move(result);
    if (const std::coroutine_handle<> waiter = std::exchange(m_state->waiter, {})) {
        // The waiter's frame keeps the state alive until it runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

void PendingHttpResult::resolveNow(HttpResult result) {
    if (m_state->result) {
        return;
    }
    m_state->result = std::move(result);
    // The handle is taken out before resuming, and no member is touched afterwards, because the
    // resumed coroutine may destroy this object.
    if (const std::coroutine_handle<> waiter = std::exchange(m_state->waiter, {})) {
        waiter.resume();
    }
}

} // namespace dropvane
