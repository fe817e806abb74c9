// The names of files this process is writing right now. A leftover that
// carries this process's id but is not among them was left by a crash of an
// earlier process that had the same id (process ids repeat, in containers
// at once).
#pragma once

#include <mutex>
#include <set>
#include <string>

struct cxLiveNames {
    // Inserts the name (live) or takes it out. Returns whether the set
    // changed, so that a caller can use it as "first time" too.
    bool Set(const std::string &name, bool live) {
        std::lock_guard<std::mutex> hold(lock);
        return live ? names.insert(name).second : names.erase(name) != 0;
    }
    bool Has(const std::string &name) {
        std::lock_guard<std::mutex> hold(lock);
        return names.count(name) != 0;
    }

  private:
    std::mutex lock;
    std::set<std::string> names;
};
