/*
 * Copies the command line, blanks the process's own argument strings and serves the copies from
 * then on. The constructor copies first, blanks second and takes its pointers last. forget(),
 * which the destructor also runs, later blanks the copies too; the program's name is left alone in
 * both.
 */
#include "app/LaunchArguments.h"

#include <algorithm>
#include <cstring>

namespace dropvane {

namespace {

// Zeroes the bytes through a volatile pointer, so the compiler cannot drop
// the writes as dead.
void blank(char *text, std::size_t size) {
    volatile char *bytes = text;
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = '\0';
    }
}

} // namespace

LaunchArguments::LaunchArguments(int argc, char **argv) {
    m_copies.reserve(static_cast<std::size_t>(std::max(argc, 0)));
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
        m_copies.emplace_back(argv[i]);
    }
    for (std::size_t i = 1; i < m_copies.size(); ++i) {
        if (isHidden(m_copies[i])) {
            blank(argv[i], std::strlen(argv[i]));
        }
    }
    // Pointers are taken only once m_copies is complete, since a reallocation could move the
    // characters of short strings and leave them dangling.
    for (std::string &copy : m_copies) {
        m_pointers.push_back(copy.data());
    }
    m_pointers.push_back(nullptr);
    m_count = static_cast<int>(m_copies.size());
}

LaunchArguments::~LaunchArguments() {
    forget();
}

bool LaunchArguments::isHidden(std::string_view argument) {
    return argument != serviceFlag;
}

bool LaunchArguments::contains(std::string_view argument) const {
    return std::find(m_copies.begin() + (m_copies.empty() ? 0 : 1), m_copies.end(), argument) !=
           m_copies.end();
}

// The strings keep their length but hold only zero bytes, so contains() no longer finds the
// service flag afterwards.
void LaunchArguments::forget() {
    for (std::size_t i = 1; i < m_copies.size(); ++i) {
        blank(m_copies[i].data(), m_copies[i].size());
    }
}

} // namespace dropvane
