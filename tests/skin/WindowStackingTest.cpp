// Stacking a window over another program's window. The owner here is a window of this process
// with its own bus window, reached only through its bus handle, as a peer program's would be.
// Under the offscreen platform (hv_skin_tests) there are no X11 IDs and every owned window
// falls back to keep-above; under Xvfb (hv_window_stacking_xvfb) the owner's X11 window becomes
// the transient parent.
#include "platform/MessageBus.h"
#include "skin/WindowStacking.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

struct Owner {
  Owner() : bus(QStringLiteral("HVTestOwner"), QStringLiteral("Owner")) {
    widget.resize(300, 200);
    skin::PublishNativeWindowId(&widget, &bus);
    bus.Open();
    widget.show();
    QTest::qWait(50);
  }
  QWidget widget;
  hv::BusWindow bus;
};

bool KeptAbove(QWidget& w) { return w.windowHandle() && (w.windowHandle()->flags() & Qt::WindowStaysOnTopHint); }

TEST(WindowStacking, OwnerIdIsPublishedOnlyWhereTheDesktopHasOne) {
  Owner owner;
  ASSERT_TRUE(owner.bus.IsOpen());
  if (OnX11()) {
    EXPECT_EQ(hv::NativeWindowIdOf(owner.bus.Handle()), quint64(owner.widget.winId()));
  } else {
    EXPECT_EQ(hv::NativeWindowIdOf(owner.bus.Handle()), 0u);
  }
}

TEST(WindowStacking, ModesFollowOwnerAndTopmostWithoutHidingTheWindow) {
  Owner owner;
  QWidget w;
  w.resize(200, 100);
  const hv::WindowHandle ownerHandle = owner.bus.Handle();
  const skin::StackMode owned = OnX11() ? skin::StackMode::AboveOwner : skin::StackMode::KeepAbove;
  const skin::StackMode ownedTop = OnX11() ? skin::StackMode::AboveOwnerOnTop : skin::StackMode::KeepAbove;
  struct Case {
    hv::WindowHandle owner;
    bool topMost;
    skin::StackMode mode;
    bool keepAbove;
    bool transient;
  };
  const Case cases[] = {
      {0, false, skin::StackMode::Free, false, false},
      {ownerHandle, false, owned, !OnX11(), OnX11()},
      {ownerHandle, true, ownedTop, true, OnX11()},
      {0, true, skin::StackMode::KeepAbove, true, false},
      // A handle that names no window: as no owner (keep-above, the owner's stacking unknown).
      {0x7FFFFFF0u, false, skin::StackMode::KeepAbove, true, false},
      {ownerHandle, false, owned, !OnX11(), OnX11()},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "owner " << c.owner << " topmost " << c.topMost);
    EXPECT_EQ(skin::StackOverOwner(&w, c.owner, c.topMost), c.mode);
    if (first) {
      // Hints set before the first show, then the rest on a shown window.
      w.show();
      QTest::qWait(50);
      first = false;
    }
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(KeptAbove(w), c.keepAbove);
    EXPECT_EQ(bool(w.windowFlags() & Qt::WindowStaysOnTopHint), c.keepAbove) << "the widget's flags agree";
    QWindow* parent = w.windowHandle()->transientParent();
    EXPECT_EQ(parent != nullptr, c.transient);
    if (parent) {
      EXPECT_EQ(quint64(parent->winId()), quint64(owner.widget.winId()));
    }
  }
  // The owner goes away: nothing of it is kept.
  owner.bus.Close();
  EXPECT_EQ(skin::StackOverOwner(&w, ownerHandle, false), skin::StackMode::KeepAbove);
  EXPECT_EQ(w.windowHandle()->transientParent(), nullptr);
}

}  // namespace
