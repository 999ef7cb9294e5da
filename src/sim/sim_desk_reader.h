// A desktop card reader on a pseudo-terminal: the peer of the program's
// "Добавление ключей" dialog. Presenting a card sends its number as
// hexadecimal text and a carriage return, as such a reader does; whatever
// the program writes is kept (a reader has nothing to be told, so a test
// can check that nothing came). The line settings the program chose are
// read back from the terminal.
//
// It runs on the Qt event loop of the thread that owns it.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qd::sim {

struct TReaderLineSettings {
    uint32_t baud = 0;
    int dataBits = 0;
    char parity = 'N';  // 'N', 'E' or 'O'
    int stopBits = 0;
};

class TDeskReader : public QObject {
public:
    explicit TDeskReader(QObject* parent = nullptr);
    ~TDeskReader() override;

    // Opens the pseudo-terminal; its path is also published as the symbolic
    // link `link` when one is given (an existing file that is not a symbolic
    // link is never replaced).
    bool Start(const std::string& link, std::string& error);
    bool IsStarted() const { return master_ >= 0; }
    std::string Path() const { return path_; }
    std::string Link() const { return link_; }

    // The number and a carriage return.
    void Present(std::string_view number);
    // Raw bytes, as they are.
    void Send(std::string_view bytes);
    // What the program wrote to the reader so far.
    std::string Received();
    // The line as the program set it; nothing before Start. (The terminal
    // driver keeps a pseudo-terminal at 8 bits without parity, so only the
    // baud rate and the stop bits tell what the program asked.)
    std::optional<TReaderLineSettings> LineSettings() const;

    // Presents the cards in turn, one every `periodMs`, round and round; an
    // empty list stops.
    void PresentInTurn(std::vector<std::string> cards, int periodMs);

    // Closes the terminal (the program sees the port vanish).
    void Close();

    // "desk reader LINK -> /dev/pts/N" or "desk reader /dev/pts/N".
    std::string Describe() const;

private:
    void Drain();

    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the line open while no program has it open
    std::string path_, link_;
    QSocketNotifier* notifier_ = nullptr;
    std::string received_;
    QTimer* turnTimer_ = nullptr;
    std::vector<std::string> cards_;
    std::size_t nextCard_ = 0;
};

}  // namespace qd::sim
