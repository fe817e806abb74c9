// Clipboard reads against another X client (tools/clipboard-owner): what
// they give, cooperative or hostile owner, and that no notice of the
// transfer is left in Xlib's queue, where every later search of the queue
// would scan it.
#include "x11_test_support.h"

#include <X11/Xatom.h>
#include <cstdlib>
#include <string>

#include "errors/error_codes.h"
#include "window/x11/x11_clipboard.h"
#include "tools/clipboard-owner/owner_process.h"

namespace {

// The queued events that belong to a clipboard read into our window.
int QueuedTransferEvents(Display *dpy, Window w) {
    struct Match {
        Window window;
        Atom property;
        int count;
    } m{w, XInternAtom(dpy, "CX_CLIPBOARD", False), 0};
    XEvent ev;
    XCheckIfEvent(
        dpy, &ev,
        [](Display *, XEvent *e, XPointer arg) -> Bool {
            auto *match = reinterpret_cast<Match *>(arg);
            if ((e->type == PropertyNotify && e->xproperty.window == match->window &&
                 e->xproperty.atom == match->property) ||
                (e->type == SelectionNotify && e->xselection.requestor == match->window))
                ++match->count;
            return False;
        },
        reinterpret_cast<XPointer>(&m));
    return m.count;
}

}  // namespace

// The text in increments, from a cooperative owner and from one that sends
// 64 KiB pieces for ever: the read takes the whole text, or its first
// 16 MiB and no more, and leaves none of the owner's notices behind.
TEST_F(X11Display, AClipboardReadLeavesNoNoticeOfItsTransferQueued) {
    Open();
    const struct {
        const char *mode, *text;
        size_t size;
        const char *start;
    } cases[] = {
        {"incr", "@40000:x4321", 40004, "xxxx"},
        {"endless", "0123456789", 16u << 20, "01234567890123"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        cxtest::ClipboardOwnerProcess owner(CX_TEST_EMULATOR, CX_CLIPBOARD_OWNER, c.mode, c.text);
        ASSERT_TRUE(owner.owning());
        char *text = nullptr;
        int kind = 0;
        ASSERT_EQ(OsReadClipboard(nullptr, &text, &kind), 0);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(kind, CX_CLIPBOARD_TEXT);
        const std::string got = text;
        free(text);
        EXPECT_EQ(got.size(), c.size);
        EXPECT_EQ(got.compare(0, strlen(c.start), c.start), 0);
        Display *dpy = OsGetDisplayWindow(&display)->dpy;
        XSync(dpy, False);
        EXPECT_EQ(QueuedTransferEvents(dpy, Win()), 0);
        // Reading stopped at the bound: the owner was asked for no more.
        const long long sent = owner.Stop();
        EXPECT_GE(sent, (long long)c.size);
        EXPECT_LE(sent, (long long)c.size + 64 * 1024);
    }
}
