#pragma once
// Host names of the outside services the page talks to. They must agree with the endpoints the
// page is built with; the page policy is assembled from them.
#include <string_view>

namespace moriv::build_settings {

// Origin under which the embedded pages are served (our own URI scheme, distinct from the
// "moriv" deep-link scheme).
inline constexpr std::string_view kAppOrigin = "moriv-app://localhost";

inline constexpr std::string_view kCrashReportIngest = "https://*.ingest.sentry.io";
inline constexpr std::string_view kAnalyticsHost = "https://*.posthog.com";
inline constexpr std::string_view kAnalyticsIngest = "https://*.i.posthog.com";
inline constexpr std::string_view kMakerOrigin = "https://moriv.dev";
inline constexpr std::string_view kMakerSubdomains = "https://*.moriv.dev";
// The maker's web domain: the academy view opens only https pages on it and its subdomains.
inline constexpr std::string_view kMakerDomain = "moriv.dev";
inline constexpr std::string_view kHostedServiceHttps = "https://*.supabase.co";
inline constexpr std::string_view kHostedServiceWss = "wss://*.supabase.co";

// WebKitGTK (checked on 2.50) matches 'self' against our custom-scheme origin for scripts and
// fetches, so the app origin need not be listed.
// Flip this if a WebKit release stops doing so: the origin is then added after every 'self'.
inline constexpr bool kListAppOriginBesideSelf = false;

// The maker's feedback service the bug report dialog posts to (the page is built with the same
// value); empty unless the build sets MORIV_FEEDBACK_URL. Only its origin enters the policy.
#ifndef MORIV_FEEDBACK_URL
#define MORIV_FEEDBACK_URL ""
#endif
inline constexpr std::string_view kFeedbackUrl = MORIV_FEEDBACK_URL;

// Where lesson videos are served from: policy sources, space-separated. The maker's site unless
// the build sets MORIV_VIDEO_HOST.
#ifndef MORIV_VIDEO_HOST
#define MORIV_VIDEO_HOST "https://moriv.dev https://*.moriv.dev"
#endif
inline constexpr std::string_view kVideoHost = MORIV_VIDEO_HOST;

}  // namespace moriv::build_settings
