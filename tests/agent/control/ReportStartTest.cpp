/*
 * Checks that StartReportTool runs the HVReport program found in the given folder, passing one
 * argument of tagged fields, and that it fails when the folder lacks the program. A shell script
 * records its first argument in args.txt beside itself, and the test then reads that file.
 */
#include "agent/control/ReportStart.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace hv::control;

TEST(ReportStart, StartsHVReportFromTheProgramFolderWithTheTaggedArguments) {
  QTemporaryDir dir;
  const QString program = dir.path() + QStringLiteral("/HVReport");
  QFile script(program);
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/args.txt\"\n");
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  ReportStartRequest r;
  r.urlPage = QStringLiteral("http://h/Report.aspx");
  r.savePage = QStringLiteral("http://h/ReportSave.aspx");
  r.viewFlag = 2;
  // The tags inside this room ID are expected to be dropped: only "R1" reaches the ROOMID field.
  r.roomId = QStringLiteral("R1</roomid><GUID>forged</GUID>");
  ASSERT_TRUE(StartReportTool(dir.path(), r));
  QFile args(dir.path() + QStringLiteral("/args.txt"));
  QDeadlineTimer deadline(5000);
  while (!args.exists() && !deadline.hasExpired()) QThread::msleep(20);
  // The redirection creates the file before printf has written to it; this pause lets the write
  // finish.
  QThread::msleep(50);
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(args.readAll()),
            QStringLiteral("<URLPAGE>http://h/Report.aspx</URLPAGE><SAVEPAGE>http://h/ReportSave.aspx</SAVEPAGE>"
                           "<VIEWFLAG>2</VIEWFLAG><ROOMID>R1</ROOMID><RUNTYPE>1</RUNTYPE>"));
  EXPECT_FALSE(StartReportTool(dir.path() + QStringLiteral("/missing"), r));
}
