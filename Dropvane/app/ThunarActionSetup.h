#pragma once

#include <QString>

namespace dropvane {

// Thunar reads custom actions only from the user's own file, so a package
// cannot bring "Add to Dropvane" there the way it does for the other file
// managers: the application adds it, once, through dropvane-handoff, which
// owns that file's format (it keeps every other action and leaves a file it
// cannot read alone).
class ThunarActionSetup {
public:
    // `unavailable`: this copy has no helper to add it with.
    enum class Outcome { added, alreadyPresent, unavailable, failed };

    virtual ~ThunarActionSetup();
    virtual bool isThunarInstalled() const = 0;
    virtual Outcome addAction() = 0;
};

// Runs `dropvane-handoff --install-thunar-action`, without a shell: the one
// installed beside the application, which the action then names. Another
// one found on PATH would belong to another installation, and a build tree
// has none beside the program (scripts/run adds the build's own item).
class HelperThunarActionSetup final : public ThunarActionSetup {
public:
    // Long enough for a cold start of a small program; the user's file is tiny.
    static constexpr int timeoutMs = 10'000;

    explicit HelperThunarActionSetup(QString applicationDirectory);
    bool isThunarInstalled() const override;
    Outcome addAction() override;

private:
    QString m_applicationDirectory;
};

} // namespace dropvane
