/*
 * Presents the queue's own item list to QML by reading it through a reference, so no copy has to
 * be kept in step. The queue changes an item first and then reports the row, and views answer by
 * asking for the named roles again. Insertions and removals are instead bracketed by begin and end
 * calls around the change.
 */
#include "UploadListModel.h"

namespace dropvane {

namespace {
QString stateName(UploadQueue::State::Kind kind) {
    switch (kind) {
    // The view tells a held row by its message ("Sign in to send"), or not at all.
    case UploadQueue::State::Kind::held:
    case UploadQueue::State::Kind::waiting:
        return QStringLiteral("waiting");
    case UploadQueue::State::Kind::uploading:
        return QStringLiteral("uploading");
    case UploadQueue::State::Kind::complete:
        return QStringLiteral("complete");
    case UploadQueue::State::Kind::failed:
        return QStringLiteral("failed");
    }
    Q_UNREACHABLE();
}
} // namespace

UploadListModel::UploadListModel(const QList<UploadQueue::Item> &items, QObject *parent)
    : QAbstractListModel(parent)
    , m_items(items) {}

int UploadListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant UploadListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) {
        return {};
    }
    const UploadQueue::Item &item = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return item.id.toString(QUuid::WithoutBraces);
    case UrlRole:
        return item.url;
    case Qt::DisplayRole:
    case FileNameRole:
        return item.url.fileName();
    case StateRole:
        return stateName(item.state.kind);
    case MessageRole:
        return item.state.message;
    case SpaceNameRole:
        // Without a space name the value is an invalid QVariant, which QML sees as undefined
        // rather than as an empty string.
        return item.spaceName ? QVariant(*item.spaceName) : QVariant();
    case ProgressRole:
        return shownProgress(item);
    default:
        return {};
    }
}

double UploadListModel::shownProgress(const UploadQueue::Item &item) {
    // Progress left over from an ended transfer stays in the item, so the state decides first.
    if (item.state.kind != UploadQueue::State::Kind::uploading) {
        return 0.0;
    }
    return barFraction(item.progress);
}

int UploadListModel::rowToShow(const QList<UploadQueue::Item> &items) {
    for (qsizetype row = 0; row < items.size(); ++row) {
        if (items.at(row).state.isActive()) {
            return int(row);
        }
    }
    // Rows complete, uploading, waiting give 1; three finished rows give 2; an empty list gives 0
    // - 1 = -1.
    return int(items.size()) - 1;
}

QHash<int, QByteArray> UploadListModel::roleNames() const {
    return {{IdRole, "itemId"},   {UrlRole, "url"},         {FileNameRole, "fileName"},
            {StateRole, "state"}, {MessageRole, "message"}, {SpaceNameRole, "spaceName"},
            {ProgressRole, "progress"}};
}

void UploadListModel::rowChanged(int row) {
    const QModelIndex at = index(row);
    // ProgressRole belongs here because the shown value depends on the state: a row failing at 0.6
    // drops to 0. The queue recounts on StateRole.
    Q_EMIT dataChanged(at, at, {StateRole, MessageRole, ProgressRole});
}

void UploadListModel::progressChanged(int row) {
    const QModelIndex at = index(row);
    // Leaving StateRole out spares the queue a recount on each progress step.
    Q_EMIT dataChanged(at, at, {ProgressRole});
}

} // namespace dropvane
