#pragma once

// The embedded web view lives in its own module, libhvwebview.so, the only part of the console
// that links Qt WebEngine: the console opens it the first time a page is shown, so its start-up
// and memory do not pay for a browser engine it may never need.
//
// The module exports one function. The widget it returns is a web view whose page is set
// through the "url" property and whose end of loading is the signal loadFinished(bool); the
// caller reaches both through Qt's meta-object, without WebEngine's headers.
//
//   hv::SharedLibrary lib(path);
//   hv::webview::CreateFn create = nullptr;
//   if (lib.Resolve(hv::webview::kCreateSymbol, create)) QWidget* view = create(parent);

class QWidget;

namespace hv::webview {

inline constexpr char kModuleFile[] = "libhvwebview.so";
inline constexpr char kCreateSymbol[] = "hv_webview_create";

// Returns a new web view as a child of parent, or nullptr when the engine can not start.
using CreateFn = QWidget* (*)(QWidget* parent);

}  // namespace hv::webview
