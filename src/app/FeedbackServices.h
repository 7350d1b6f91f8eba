#pragma once

#include "support/SystemInfoCollector.h"

namespace tonewell {

class Application;

/// Where the problem report's system information comes from in this application: its
/// documents folder, its settings (the player source, the chosen languages) and the music
/// library as last published (the songs are counted when the report is made). The window and
/// `tonewell feedback` both use it; `app` outlives what it returns.
support::SystemInfoCollector::Sources
feedbackSystemInfoSources(Application& app, const net::Reachability& reachability);

} // namespace tonewell
