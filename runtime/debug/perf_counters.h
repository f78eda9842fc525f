// The performance-counter report of a run.
#pragma once

#include "gb_types.h"

// The "[PERF-COUNTERS]" line to standard error.
void dova_report_performance_counters(GBContext* ctx);
