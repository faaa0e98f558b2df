#pragma once

// "Date && Location..." of the main window: the date and location extractor over the open
// project.

class TMain;

// Shows the extractor modally (through the main window's execDialog when set); nothing without
// an open project.
void TimeLocationClick(TMain& main);
