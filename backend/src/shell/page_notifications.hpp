#pragma once
// Desktop notifications and clipboard reads for the app's own page: WebKit's permission request
// is granted only while the view shows the application origin (never a preview or academy page),
// and the page's visibility follows its window being hidden or iconified, so the page knows when
// to notify.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace moriv::shell {

void serve_page_notifications(GtkWindow* window, WebKitWebView* view);

}  // namespace moriv::shell
