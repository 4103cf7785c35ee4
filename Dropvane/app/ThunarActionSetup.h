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
    enum class Outcome { added, alreadyPresent, failed };

    virtual ~ThunarActionSetup();
    virtual bool isThunarInstalled() const = 0;
    virtual Outcome addAction() = 0;
};

// Runs `dropvane-handoff --install-thunar-action`, found beside the
// application or on PATH, without a shell.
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
