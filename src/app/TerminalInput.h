#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace tonewell {

/// Standard input for `tonewell play`: single keys in raw mode on a terminal, whole lines
/// otherwise. Lines are read on a thread of their own and delivered on the main thread.
class TerminalInput : public QObject {
    Q_OBJECT
public:
    enum class Key { Space, Left, Right, Next, Previous, Shuffle, Repeat, Quit, Other };

    explicit TerminalInput(bool terminal, QObject* parent = nullptr);
    ~TerminalInput() override; ///< restores the terminal

    void start();

Q_SIGNALS:
    void key(tonewell::TerminalInput::Key key);
    void line(const QString& text);
    void ended();

private:
    struct Raw;
    void readKeys();

    bool m_terminal;
    std::unique_ptr<Raw> m_raw;
    QByteArray m_pending;
};

} // namespace tonewell
