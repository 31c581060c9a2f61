#include "agent/control/MainControl.h"
#include "agent/panels/PanelQuery.h"
#include "platform/WindowMessages.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Stands in for the work panel container: records the busy overlay's state.
class CBusyRecorder : public QWidget, public hv::MessageTarget {
 public:
  CBusyRecorder() : hv::MessageTarget(this) { AfxMainControl()->RegisterWindow(enWndAgentPanel, this); }
  ~CBusyRecorder() override { AfxMainControl()->Windows().UnregisterWindow(enWndAgentPanel, this); }
  intptr_t HandleMessage(unsigned msg, uintptr_t wParam, intptr_t) override {
    if (msg == hv::WM_PANEL_BUSY) shown = wParam == 1;
    return 1;
  }
  bool shown = false;
};

// A slow answer to an older request never replaces the newer one; the overlay goes when the
// latest answer is in.
TEST(PanelQuery, OnlyTheLatestAnswerIsDeliveredAndTheOverlayGoes) {
  CBusyRecorder busy;
  CPanelQuery query;
  QSignalSpy answers(&query, &CPanelQuery::answered);
  QSemaphore releaseOld;
  const quint64 old = query.Run([&releaseOld] {
    releaseOld.acquire();
    return QVariant(QStringLiteral("old"));
  });
  EXPECT_TRUE(busy.shown);
  const quint64 latest = query.Run([] { return QVariant(QStringLiteral("new")); });
  EXPECT_NE(old, latest);
  ASSERT_TRUE(answers.wait(3000));
  EXPECT_FALSE(busy.shown);
  releaseOld.release();
  QTest::qWait(200);
  ASSERT_EQ(answers.size(), 1);
  EXPECT_EQ(answers.at(0).at(0).toULongLong(), latest);
  EXPECT_EQ(answers.at(0).at(1).toString(), QStringLiteral("new"));
}

// A page that never answers: the agent cancels, the overlay goes at once and the late answer
// is dropped; a query that goes away takes its overlay with it.
TEST(PanelQuery, CancelAndTheOwnersEndHideTheOverlay) {
  CBusyRecorder busy;
  QSemaphore release;
  {
    CPanelQuery query;
    QSignalSpy answers(&query, &CPanelQuery::answered);
    query.Run([&release] {
      release.acquire();
      return QVariant(1);
    });
    ASSERT_TRUE(busy.shown);
    query.Cancel();
    EXPECT_FALSE(busy.shown);
    EXPECT_FALSE(query.Busy());
    release.release();
    QTest::qWait(200);
    EXPECT_TRUE(answers.isEmpty());

    query.Run([&release] {
      release.acquire();
      return QVariant(2);
    });
    ASSERT_TRUE(busy.shown);
  }
  EXPECT_FALSE(busy.shown);
  release.release();
  QTest::qWait(200);  // the late answer finds no query and is dropped
}

}  // namespace
