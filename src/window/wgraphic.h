#pragma once
// Drawing a plot into a device context: lines, the strokes of framed and
// labelled axes, and cross markers. The positions come from the plot
// geometry; this only draws them.
#include <vector>

#include "platform/gdi.h"
#include "kernels/plot_geometry.h"

// Moves to (x1, y1) and draws a line to (x2, y2) with the current pen.
void DrawLine(TDC& dc, int x1, int y1, int x2, int y2);
// How texts come out in the context's font (it must outlive the answer).
kernels::TextMetrics TextMetricsOf(const TDC& dc);
// Draws the strokes of a plot's axes in order: the frame with the current
// pen and brush, lines with the current pen (black, width 1), grid lines with
// a dashed black pen, and the labels on an opaque white ground.
void DrawAxisItems(TDC& dc, const std::vector<kernels::AxisItem>& items);
// A cross of the two diagonals of the square of half-size s around (x, y).
void DrawMarker(TDC& dc, int x, int y, int s);
