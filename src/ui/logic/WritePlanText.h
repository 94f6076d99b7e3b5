#pragma once
// The question asked before a write of the window: where every write would land, from a dry
// run of the same operation.
#include <string>

#include "tool/UmdTool.h"

// At most this many plan lines are listed; the rest are counted.
inline constexpr size_t kPlanLinesShown = 12;

// One line a file or folder (at most kPlanLinesShown, then "…等 N 项" with N all of them), the growth of the image,
// the space figures after the write and the question; lines end in "\r\n".
std::string ZOLT_PlanQuestion(const CUmdTool::WritePlan& plan);
