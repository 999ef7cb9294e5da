/*
 * Simulates a serial card reader on a pseudo-terminal. Start opens the master side, keeps the
 * slave side open in raw mode and can publish the slave path as a symbolic link. A socket notifier
 * on the master collects everything the program writes into received_. Present, Send and the
 * PresentInTurn timer write card text to the master, and the program reads it from the slave.
 * Close tears down the timer, notifier, descriptors and link, and it also runs at the start of
 * each Start and in the destructor.
 */
#include "sim/sim_desk_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace qd::sim {

namespace {

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Any speed outside this list gives 0, so LineSettings then reports a baud rate of 0.
uint32_t BaudOf(speed_t speed) {
    switch (speed) {
        case B1200: return 1200;
        case B2400: return 2400;
        case B4800: return 4800;
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        default: return 0;
    }
}

}  // namespace

TDeskReader::TDeskReader(QObject* parent) : QObject(parent) {}

TDeskReader::~TDeskReader() { Close(); }

bool TDeskReader::Start(const std::string& link, std::string& error) {
    // A second Start first releases the previous terminal and link.
    Close();
    // O_NONBLOCK lets Drain and Send stop when the terminal has nothing to give or take, instead
    // of blocking the event loop.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0) {
        error = Errno("desk reader: pseudo-terminal");
        return false;
    }
    char name[256] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        error = Errno("desk reader: pseudo-terminal");
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        error = Errno(std::string("desk reader: ") + name);
        ::close(master);
        return false;
    }
    termios tio{};
    // If the attributes cannot be read, the terminal keeps its defaults and Start still succeeds.
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);  // no echo: the reader must not hear its own cards
        tcsetattr(slave, TCSANOW, &tio);
    }
    if (!link.empty()) {
        struct stat st{};
        // lstat examines the link itself rather than its target. When nothing exists at the path,
        // it goes straight to symlink.
        if (lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error = "desk reader: " + link + " exists and is not a symbolic link; not replaced";
                ::close(slave);
                ::close(master);
                return false;
            }
            ::unlink(link.c_str());
        }
        if (::symlink(name, link.c_str()) != 0) {
            error = Errno("desk reader: link " + link);
            ::close(slave);
            ::close(master);
            return false;
        }
    }
    // The members are set only once every step has succeeded, so a failed Start leaves the reader
    // closed.
    master_ = master;
    slaveKeeper_ = slave;
    path_ = name;
    link_ = link;
    notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    // The notifier fires when the master becomes readable, that is, when the program has written
    // to the slave.
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
    return true;
}

void TDeskReader::Present(std::string_view number) {
    std::string line(number);
    line += '\r';
    Send(line);
}

void TDeskReader::Send(std::string_view bytes) {
    // The loop resends the rest after a partial write and stops once the reader is closed.
    while (master_ >= 0 && !bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the terminal is full or gone: a reader's bytes are simply lost then
        }
    }
}

std::string TDeskReader::Received() {
    // Draining first includes bytes still waiting in the terminal, not only those the notifier has
    // already handled.
    Drain();
    return received_;
}

void TDeskReader::Drain() {
    if (master_ < 0) return;
    char buf[1024];
    for (;;) {
        // Reads until read returns 0 or fails, for example because the non-blocking master is
        // empty, and retries only on EINTR.
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            received_.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

std::optional<TReaderLineSettings> TDeskReader::LineSettings() const {
    // The attributes belong to the terminal, so reading them through the kept slave descriptor
    // shows what the program set through its own descriptor.
    if (slaveKeeper_ < 0) return std::nullopt;
    termios tio{};
    if (tcgetattr(slaveKeeper_, &tio) != 0) return std::nullopt;
    TReaderLineSettings s;
    s.baud = BaudOf(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5: s.dataBits = 5; break;
        case CS6: s.dataBits = 6; break;
        case CS7: s.dataBits = 7; break;
        default: s.dataBits = 8; break;
    }
    // For example, PARENB with PARODD gives 'O', and PARENB alone gives 'E'.
    s.parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    s.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return s;
}

void TDeskReader::PresentInTurn(std::vector<std::string> cards, int periodMs) {
    cards_ = std::move(cards);
    nextCard_ = 0;
    // The new list is stored and nextCard_ is reset even when the timer is stopped.
    if (cards_.empty() || periodMs <= 0) {
        if (turnTimer_) turnTimer_->stop();
        return;
    }
    if (!turnTimer_) {
        turnTimer_ = new QTimer(this);
        connect(turnTimer_, &QTimer::timeout, this, [this] {
            if (cards_.empty()) return;
            // With three cards, successive timeouts present cards 0, 1, 2, 0 and so on.
            Present(cards_[nextCard_]);
            nextCard_ = (nextCard_ + 1) % cards_.size();
        });
    }
    turnTimer_->start(periodMs);
}

void TDeskReader::Close() {
    if (turnTimer_) turnTimer_->stop();
    if (notifier_) {
        notifier_->setEnabled(false);
        delete notifier_;
        notifier_ = nullptr;
    }
    if (master_ >= 0) ::close(master_);
    if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
    // The -1 values make IsStarted, Drain and Send treat the reader as closed, so a second Close
    // does nothing here.
    master_ = slaveKeeper_ = -1;
    if (!link_.empty()) {
        // Only our own link goes: it may have been replaced meanwhile.
        char target[256] = {};
        // readlink does not terminate the text, so only the n returned bytes are compared with
        // path_.
        const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path_) ::unlink(link_.c_str());
        link_.clear();
    }
}

std::string TDeskReader::Describe() const {
    if (master_ < 0) return "desk reader closed";
    return "desk reader " + (link_.empty() ? path_ : link_ + " -> " + path_);
}

}  // namespace qd::sim
