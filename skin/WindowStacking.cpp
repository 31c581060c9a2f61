#include "skin/WindowStacking.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace skin {
namespace {

// The owner's foreign window, kept with the widget it is the transient parent of: a QWindow
// wrapping another program's window must live as long as it is used as a parent.
class OwnerLink : public QObject {
 public:
  explicit OwnerLink(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("hvOwnerLink")); }
  ~OwnerLink() override { delete m_foreign; }
  QWindow* Foreign(quint64 id) {
    if (m_foreign && m_id == id) return m_foreign;
    delete m_foreign;
    m_foreign = QWindow::fromWinId(WId(id));
    m_id = m_foreign ? id : 0;
    return m_foreign;
  }
  void Drop() {
    delete m_foreign;
    m_foreign = nullptr;
    m_id = 0;
  }

 private:
  QPointer<QWindow> m_foreign;
  quint64 m_id = 0;
};

OwnerLink* LinkOf(QWidget* window) {
  auto* link = static_cast<OwnerLink*>(window->findChild<QObject*>(QStringLiteral("hvOwnerLink"), Qt::FindDirectChildrenOnly));
  return link ? link : new OwnerLink(window);
}

// Watches the widget's native window and tells the bus window its ID.
class IdPublisher : public QObject {
 public:
  IdPublisher(QWidget* window, hv::BusWindow* bus) : QObject(window), m_window(window), m_bus(bus) {
    window->installEventFilter(this);
    Publish();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_window && (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show))
      Publish();
    return false;
  }

 private:
  void Publish() {
    if (!m_bus) return;
    // Only a native window that exists: asking for the ID of one not made yet would make it.
    const bool made = m_window->testAttribute(Qt::WA_WState_Created) && m_window->windowHandle();
    m_bus->SetNativeWindowId(made ? X11WindowId(m_window) : 0);
  }

  QWidget* m_window;
  QPointer<hv::BusWindow> m_bus;
};

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

quint64 X11WindowId(QWidget* window) {
  if (!window || !window->isWindow() || !OnX11()) return 0;
  return quint64(window->winId());
}

StackMode StackOverOwner(QWidget* window, hv::WindowHandle owner, bool topMost) {
  OwnerLink* link = LinkOf(window);
  const quint64 ownerId = owner && OnX11() ? hv::NativeWindowIdOf(owner) : 0;
  QWindow* parent = ownerId ? link->Foreign(ownerId) : nullptr;
  const bool keepAbove = topMost || (owner && !parent);
  if (bool(window->windowFlags() & Qt::WindowStaysOnTopHint) != keepAbove) {
    if (window->isVisible() && window->windowHandle()) {
      // Through the QWindow: the widget's own setWindowFlag would hide the window.
      QWindow* handle = window->windowHandle();
      Qt::WindowFlags f = handle->flags();
      f.setFlag(Qt::WindowStaysOnTopHint, keepAbove);
      handle->setFlags(f);
      window->overrideWindowFlags(window->windowFlags() ^ Qt::WindowStaysOnTopHint);
    } else {
      window->setWindowFlag(Qt::WindowStaysOnTopHint, keepAbove);
    }
  }
  window->winId();  // the native window carries the hints, also before the first show
  if (QWindow* handle = window->windowHandle()) handle->setTransientParent(parent);
  if (!parent) link->Drop();
  if (parent) return keepAbove ? StackMode::AboveOwnerOnTop : StackMode::AboveOwner;
  return keepAbove ? StackMode::KeepAbove : StackMode::Free;
}

void PublishNativeWindowId(QWidget* window, hv::BusWindow* bus) {
  if (window && bus) new IdPublisher(window, bus);
}

const char* StackModeName(StackMode mode) {
  switch (mode) {
    case StackMode::Free:
      return "free";
    case StackMode::KeepAbove:
      return "keep-above";
    case StackMode::AboveOwner:
      return "above its owner";
    case StackMode::AboveOwnerOnTop:
      return "above its owner, keep-above";
  }
  return "?";
}

}  // namespace skin
