#include "agent/panels/ReservationTab.h"

#include "agent/panels/PanelPage.h"

#include <QLabel>
#include <QVBoxLayout>

// A placeholder until the reservation list is built: the tab's frame with an empty state.
CReservationTab::CReservationTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ReservationTab"));
  setAccessibleName(CPanelPage::Text("IDS_RESERVATION_WAITING"));
  auto* v = new QVBoxLayout(this);
  auto* label = new QLabel(CPanelPage::Text("IDS_MSG_LIST_NOT_YET"), this);
  label->setObjectName(QStringLiteral("ListEmpty"));
  label->setAlignment(Qt::AlignCenter);
  v->addWidget(label);
}

CReservationTab::~CReservationTab() = default;
void CReservationTab::Refresh() {}
void CReservationTab::Shown() {}
void CReservationTab::ClearAgentData() {}
