// The report tool's two pages: the report data (what the service knows of a support, with a
// category list that tries the tool's tree: a name holding "/", a parent no category has, a
// self-parent, a category listed after its parent's siblings, lower-case single tags) and the
// save page, which takes a complete report and refuses an incomplete one with a message.
#include "tools/simulator/SimService.h"

namespace {

QString T(const QString& tag, const QString& value) { return QStringLiteral("<%1>%2</%1>").arg(tag, value); }
QString T(const char* tag, const QString& value) { return T(QString::fromLatin1(tag), value); }

QString Field(const QList<QPair<QString, QString>>& form, const char* name) {
  for (const auto& f : form)
    if (f.first == QLatin1String(name)) return f.second;
  return QString();
}

struct SimCategory {
  const char* id;
  const char* name;
  const char* parent;
};

// Answer order on purpose not tree order: "Monitor" (a child of Hardware) comes last.
constexpr SimCategory kCategories[] = {
    {"10", "Hardware", "0"},  {"11", "Printer", "10"}, {"12", "Scanner/Copier", "10"},
    {"20", "Software", "0"},  {"21", "Install", "20"}, {"30", "Network", "99"},
    {"40", "Loop", "40"},     {"13", "Monitor", "10"},
};

}  // namespace

// URL_REPORT (Report.aspx, Report2.aspx, ChatReport.aspx): "guid=..&roomId=..".
SimResponse SimService::ReportDataPage(const SimRequest& req) {
  const auto form = DecodeForm(req.body);
  const QString guid = Field(form, "guid");
  const QString room = Field(form, "roomId");
  SimResponse r;
  if (guid.isEmpty() && room.isEmpty()) {
    r.body = T("RETCODE", QStringLiteral("113")).toUtf8();
    return r;
  }
  const QString reportId = QStringLiteral("RP-%1").arg(++m_reportCounter);
  m_reportIds.insert(reportId);
  QString body = T("RETCODE", QStringLiteral("100")) + T("reportid", reportId) + T("username", QLatin1String(kDemoId)) +
                 T("USERFULLNAME", QLatin1String(kDemoName)) + T("CLIENTACCESSDTSTRING", QStringLiteral("2024-05-02 10:15")) +
                 T("CLIENTNAME", QStringLiteral("Kim Minji")) + T("CLIENTTEL", QStringLiteral("010-555-0100")) +
                 T("CLIENTEMAIL", QStringLiteral("kim@example.test")) +
                 T("CONTENT", QStringLiteral("Printer &amp; scanner checked.&#xD;")) +
                 T("COUNSELSECTIONID", QString()) + T("COUNSELSECTIONNAME", QString());
  for (const SimCategory& c : kCategories)
    body += T("id", QLatin1String(c.id)) + T("name", QString::fromUtf8(c.name)) + T("parentId", QLatin1String(c.parent));
  r.body = body.toUtf8();
  return r;
}

// URL_REPORT_SAVE (ReportSave.aspx, ChatReportSave.aspx): reportId, clientName, clientTel,
// clientEmail, counselSectionId, counselSectionName, content. The body stays in the request log.
SimResponse SimService::ReportSavePage(const SimRequest& req) {
  const auto form = DecodeForm(req.body);
  SimResponse r;
  QString why;
  if (!m_reportIds.contains(Field(form, "reportId")))
    why = QStringLiteral("unknown reportId");
  else if (Field(form, "clientName").trimmed().isEmpty())
    why = QStringLiteral("clientName missing");
  else if (Field(form, "content").trimmed().isEmpty())
    why = QStringLiteral("content missing");
  r.body = (why.isEmpty() ? T("RETCODE", QStringLiteral("100"))
                          : T("RETCODE", QStringLiteral("113")) + T("message", why))
               .toUtf8();
  return r;
}
