// One hook record of the display as its owners fill it: the display's
// built-in members (or a test's stand-in for them) at the bottom, then each
// owner's members (hook_owner.h) over the ones below; a null member leaves
// the question to the owners below.
#pragma once

#include <cstring>
#include <type_traits>

#include "display/hook_owner.h"

template <class Hooks>
class OwnedHooks {
public:
    explicit OwnedHooks(const Hooks &builtIn) : builtIn_(builtIn), base_(builtIn) { Compose(); }

    // A stand-in for every member (tests, benchmarks): the owners' members
    // go; null puts back the built-in ones.
    void SetBase(const Hooks *hooks) {
        base_ = hooks ? *hooks : builtIn_;
        for (Hooks &s : owners_) s = Hooks{};
        Compose();
    }
    // The owner's members are these; null (or a null record) leaves them to
    // the owners below.
    void Set(cxHookOwner owner, const Hooks *hooks) {
        owners_[owner] = hooks ? *hooks : Hooks{};
        Compose();
    }
    const Hooks &All() const { return below_[CX_HOOK_OWNERS]; }
    // What the owners below this one answer, for members that pass a call on.
    const Hooks &Below(cxHookOwner owner) const { return below_[owner]; }

private:
    using Fn = void (*)(void);
    static_assert(std::is_trivially_copyable_v<Hooks> && sizeof(Hooks) % sizeof(Fn) == 0,
                  "a hook record holds function pointers only");

    static Hooks Over(Hooks low, const Hooks &high) {
        auto *to = reinterpret_cast<unsigned char *>(&low);
        const auto *from = reinterpret_cast<const unsigned char *>(&high);
        for (size_t at = 0; at < sizeof(Hooks); at += sizeof(Fn)) {
            Fn f;
            std::memcpy(&f, from + at, sizeof f);
            if (f) std::memcpy(to + at, &f, sizeof f);
        }
        return low;
    }
    void Compose() {
        below_[0] = base_;
        for (int i = 0; i < CX_HOOK_OWNERS; ++i) below_[i + 1] = Over(below_[i], owners_[i]);
    }

    Hooks builtIn_, base_;
    Hooks owners_[CX_HOOK_OWNERS]{};
    Hooks below_[CX_HOOK_OWNERS + 1]{};
};
