// Fixtures of the console tests: a headless screen of a chosen size, and a
// pseudo terminal that stands for the user's terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "console/klinput.h"
#include "console/klscreen.h"
#include "console/klterm.h"

// The grid without a terminal: standard output is replaced by /dev/null, the
// size comes from COLUMNS and LINES.
class HeadlessScreen : public ::testing::Test {
  protected:
    void UseSize(int columns, int rows) {
        setenv("COLUMNS", std::to_string(columns).c_str(), 1);
        setenv("LINES", std::to_string(rows).c_str(), 1);
        klcon::TermAttach(null_, null_);
    }
    void SetUp() override {
        null_ = open("/dev/null", O_RDWR | O_CLOEXEC);
        ASSERT_GE(null_, 0);
        UseSize(80, 25);
    }
    void TearDown() override {
        klcon::TermAttach(STDIN_FILENO, STDOUT_FILENO);
        close(null_);
        unsetenv("COLUMNS");
        unsetenv("LINES");
    }
    // The characters of a row, as the grid holds them.
    static std::string Row(int row, int from = 0, int count = -1) {
        if (count < 0) count = KlScreenColumns() - from;
        std::string cells(static_cast<size_t>(count) * 2, '\0');
        KlReadCells(static_cast<int16_t>(row), static_cast<int16_t>(from),
                    reinterpret_cast<uint8_t *>(cells.data()), static_cast<int16_t>(count));
        std::string text;
        for (int i = 0; i < count; i++)
            text.push_back(cells[2 * i]);
        return text;
    }
    static uint8_t Attribute(int row, int column) {
        uint8_t cell[2];
        KlReadCells(static_cast<int16_t>(row), static_cast<int16_t>(column), cell, 1);
        return cell[1];
    }
    static void Clear(uint8_t attribute = 0x07) {
        KLVRECT all{0, 0, static_cast<int16_t>(KlScreenColumns() - 1),
                    static_cast<int16_t>(KlScreenRows() - 1)};
        KlFillRect(&all, static_cast<uint16_t>(' ' | attribute << 8));
    }

    int null_ = -1;
};

// A pseudo terminal: the library writes to and reads from its slave side, the
// test plays the user's terminal on the master side.
class PseudoTerminal {
  public:
    PseudoTerminal(int columns, int rows) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        Resize(columns, rows);
    }
    ~PseudoTerminal() {
        StopCollecting();
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }
    void Resize(int columns, int rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &size);
    }
    // Reads what the library writes, on a thread, so that the terminal never blocks it.
    void StartCollecting() {
        collector_ = std::thread([this] {
            char buffer[4096];
            for (;;) {
                ssize_t n = read(master_, buffer, sizeof buffer);
                if (n <= 0) return;
                std::lock_guard<std::mutex> lock(mutex_);
                output_.append(buffer, static_cast<size_t>(n));
            }
        });
    }
    void StopCollecting() {
        if (!collector_.joinable()) return;
        // Closing the slave side ends the reads on the master side.
        if (slave_ >= 0) close(slave_);
        slave_ = -1;
        collector_.join();
    }
    // Everything collected so far; waits until the bytes written have arrived.
    std::string Output(uint64_t expectAtLeast = 0) {
        for (int i = 0; i < 2000; i++) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (output_.size() >= expectAtLeast) return output_;
            }
            usleep(1000);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return output_;
    }
    size_t Collected() {
        std::lock_guard<std::mutex> lock(mutex_);
        return output_.size();
    }
    void Type(const std::string &bytes) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        (void)n;
    }
    termios Mode() const {
        termios mode{};
        tcgetattr(slave_, &mode);
        return mode;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::thread collector_;
    std::mutex mutex_;
    std::string output_;
};
