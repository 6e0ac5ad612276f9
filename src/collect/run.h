#pragma once
// A collection run: its control, its observer and the collector that carries it.

#include "collect/collector.h"
#include "collect/run_control.h"
#include "collect/run_observer.h"
