#pragma once

// "List Hyperlinks..." of the main window: link retrieval over the open project.

class TMain;

// Shows link retrieval modally (through the main window's execDialog when set); nothing
// without an open project.
void ListHyperlinks(TMain& main);
