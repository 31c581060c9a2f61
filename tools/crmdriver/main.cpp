// crmdriver: stands in for the help-desk plug-in. It loads hv_crm and calls its exports from a
// shell, and as a raw client sends any bytes to the console's pipe.
//
//   crmdriver [--lib <file>] <command> [<arg1> [<arg2>]]   one CRMFunc call, its result printed
//   crmdriver [--lib <file>] --func2 | --adbstart           CRMFunc2 / ADBLib_ADBStart
//   crmdriver [--lib <file>] --stdin                        one call per input line: the command
//                                                           and its arguments separated by tabs
//                                                           ("CRMFunc2" and "ADBLib_ADBStart" too)
//   crmdriver --raw <socket> <message>...                   each message as hex ("" for an empty
//                                                           one); prints "answer <hex>", "closed"
//                                                           or "timeout" for each
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <dlfcn.h>
#include <iostream>
#include <string>

#include "tools/crmdriver/RawClient.h"

namespace {

using CrmFunc = const char16_t* (*)(const char16_t*, const char16_t*, const char16_t*);
using CrmFunc2 = int (*)();
using AdbStart = void (*)();

struct Exports {
  CrmFunc func = nullptr;
  CrmFunc2 func2 = nullptr;
  AdbStart adb = nullptr;
};

void Print(const QString& line) {
  std::fputs(qUtf8Printable(line), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QString Call(const Exports& e, const QStringList& fields) {
  const QString command = fields.value(0);
  if (command == QLatin1String("CRMFunc2")) return QString::number(e.func2());
  if (command == QLatin1String("ADBLib_ADBStart")) {
    e.adb();
    return QString();
  }
  const QString a1 = fields.value(1), a2 = fields.value(2);
  const char16_t* r = e.func(reinterpret_cast<const char16_t*>(command.utf16()),
                             reinterpret_cast<const char16_t*>(a1.utf16()),
                             reinterpret_cast<const char16_t*>(a2.utf16()));
  return r ? QString::fromUtf16(r) : QStringLiteral("(null)");
}

int Raw(const QStringList& args) {
  if (args.isEmpty()) return 2;
  hv::crmdriver::RawClient client;
  if (!client.Connect(args.first())) {
    Print(QStringLiteral("cannot connect"));
    return 1;
  }
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (!client.Send(QByteArray::fromHex(args[i].toLatin1()))) {
      Print(QStringLiteral("closed"));
      return 0;
    }
    QByteArray answer;
    switch (client.Receive(&answer, 70000)) {
      case hv::crmdriver::RawClient::Outcome::Answer:
        Print(QStringLiteral("answer ") + QString::fromLatin1(answer.toHex()));
        break;
      case hv::crmdriver::RawClient::Outcome::Closed: Print(QStringLiteral("closed")); return 0;
      case hv::crmdriver::RawClient::Outcome::Timeout: Print(QStringLiteral("timeout")); return 0;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.value(0) == QLatin1String("--raw")) return Raw(args.mid(1));
  QString lib = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libhv_crm.so"));
  if (args.value(0) == QLatin1String("--lib") && args.size() > 1) {
    lib = args[1];
    args = args.mid(2);
  }
  if (args.isEmpty()) {
    std::fputs("usage: crmdriver [--lib <file>] <command> [<arg1> [<arg2>]] | --func2 | --adbstart | --stdin\n"
               "       crmdriver --raw <socket> <hex message>...\n", stderr);
    return 2;
  }
  void* handle = dlopen(QFile::encodeName(lib).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "crmdriver: cannot load %s: %s\n", qUtf8Printable(lib), dlerror());
    return 1;
  }
  Exports e;
  e.func = reinterpret_cast<CrmFunc>(dlsym(handle, "CRMFunc"));
  e.func2 = reinterpret_cast<CrmFunc2>(dlsym(handle, "CRMFunc2"));
  e.adb = reinterpret_cast<AdbStart>(dlsym(handle, "ADBLib_ADBStart"));
  if (!e.func || !e.func2 || !e.adb) {
    std::fprintf(stderr, "crmdriver: %s lacks an export\n", qUtf8Printable(lib));
    return 1;
  }
  if (args[0] == QLatin1String("--func2")) {
    Print(Call(e, {QStringLiteral("CRMFunc2")}));
  } else if (args[0] == QLatin1String("--adbstart")) {
    Call(e, {QStringLiteral("ADBLib_ADBStart")});
  } else if (args[0] == QLatin1String("--stdin")) {
    std::string line;
    while (std::getline(std::cin, line)) Print(Call(e, QString::fromStdString(line).split(QLatin1Char('\t'))));
  } else {
    Print(Call(e, args));
  }
  return 0;
}
