// An X server of the test's own that has screen modes to switch: Xorg with
// the dummy video driver, started from a small configuration file whose
// monitor lists 1024x768 (the mode it starts in), 800x600 and 640x480 (the
// driver adds the other modes of its pool that the monitor's ranges allow).
// The server answers RandR 1.5 like a real one: one output DUMMY0 lit, more
// outputs a test can light with xrandr. What the tests check is read as
// another client reads it: with the xrandr program.
//
// Xorg runs as root, or where its wrapper lets a user start it; where it
// cannot start, display() is empty and the tests skip.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace cxtest {

class DummyXServer {
public:
    DummyXServer() {
        char dir[] = "/tmp/cx-dummy-x-XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        const std::string config = dir_ + "/xorg.conf", confdir = dir_ + "/conf.d";
        mkdir(confdir.c_str(), 0700);
        std::ofstream(config) << kConfig;
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> args = {"Xorg",   "-displayfd", std::to_string(fds[1]), "-config", config,
                                         "-configdir", confdir,  "-noreset",  "-nolisten", "tcp",
                                         "-ac",    "-logfile",  dir_ + "/xorg.log", "-novtswitch", "-sharevts"};
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // The server goes with the test program, however it ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execvp("Xorg", argv.data());
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        char buf[16] = {};
        size_t got = 0;
        while (pid_ > 0 && got < sizeof buf - 1) {
            const ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
            if (n <= 0) break;
            got += size_t(n);
            if (buf[got - 1] == '\n') break;
        }
        close(fds[0]);
        if (got > 0 && buf[0] >= '0' && buf[0] <= '9') display_ = ":" + std::string(buf, buf + got - 1);
        // A server without RandR's modes is no server for these tests.
        if (!display_.empty() && Output("DUMMY0").empty()) display_.clear();
    }
    ~DummyXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) (void)!system(("rm -rf '" + dir_ + "'").c_str());
    }
    DummyXServer(const DummyXServer &) = delete;
    DummyXServer &operator=(const DummyXServer &) = delete;

    // ":N", or empty when no server could be started.
    const std::string &display() const { return display_; }

    // The output of an xrandr command on the server.
    std::string Xrandr(const std::string &arguments) const {
        std::string out;
        if (display_.empty()) return out;
        FILE *p = popen(("DISPLAY=" + display_ + " xrandr " + arguments + " 2>&1").c_str(), "r");
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        return out;
    }
    // What xrandr says an output shows: "WIDTHxHEIGHT+X+Y", or "" when it
    // is off.
    std::string Output(const std::string &name) const {
        const std::string all = Xrandr("");
        const std::string key = "\n" + name + " connected ";
        size_t at = all.find(key);
        if (at == std::string::npos) return "";
        at += key.size();
        if (all.compare(at, 8, "primary ") == 0) at += 8;
        const size_t end = all.find_first_of(" \n(", at);
        const std::string geometry = all.substr(at, end - at);
        return geometry.find('x') != std::string::npos && geometry.find('+') != std::string::npos ? geometry : "";
    }
    // The screen's size as xrandr says it: "W x H".
    std::string ScreenSize() const {
        const std::string all = Xrandr("");
        const size_t at = all.find("current ");
        if (at == std::string::npos) return "";
        return all.substr(at + 8, all.find(',', at) - at - 8);
    }
    // The sizes the output offers, in xrandr's order.
    std::vector<std::string> OutputModes(const std::string &name) const {
        std::vector<std::string> sizes;
        const std::string all = Xrandr("");
        size_t at = all.find("\n" + name + " ");
        if (at == std::string::npos) return sizes;
        at = all.find('\n', at + 1);
        while (at != std::string::npos && at + 1 < all.size() && all[at + 1] == ' ') {
            const size_t start = all.find_first_not_of(' ', at + 1);
            const size_t end = all.find(' ', start);
            sizes.push_back(all.substr(start, end - start));
            at = all.find('\n', at + 1);
        }
        return sizes;
    }
    // Waits (a generous watchdog: the machine may be loaded) until the
    // output shows the geometry; true when it did.
    bool WaitForOutput(const std::string &name, const std::string &geometry, int seconds = 30) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            if (Output(name) == geometry) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Back to how the server started: DUMMY0 at 1024x768 on a screen of that
    // size, nothing else lit.
    void Reset() const {
        Xrandr("--output DUMMY1 --off");
        Xrandr("--output DUMMY0 --mode 1024x768 --pos 0x0 --fb 1024x768");
    }
    // Lights DUMMY1 at 800x600 to the right of DUMMY0.
    bool LightSecondOutput() const {
        Xrandr("--addmode DUMMY1 800x600");
        Xrandr("--addmode DUMMY1 640x480");
        Xrandr("--output DUMMY1 --mode 800x600 --right-of DUMMY0");
        return Output("DUMMY1") == "800x600+1024+0";
    }

private:
    static constexpr const char *kConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Monitor"
  Identifier "Monitor0"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1024x768" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "800x600" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
  Modeline "640x480" 25.175 640 656 752 800 480 490 492 525 -hsync -vsync
EndSection
Section "Device"
  Identifier "Card0"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Screen"
  Identifier "Screen0"
  Device "Card0"
  Monitor "Monitor0"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1024x768" "800x600" "640x480"
  EndSubSection
EndSection
)";
    pid_t pid_ = -1;
    std::string dir_;
    std::string display_;
};

// One server for a whole test program (Xorg takes a moment to start),
// started on first use and stopped when the program ends.
inline DummyXServer &SharedDummyXServer() {
    static DummyXServer server;
    return server;
}

}  // namespace cxtest
