#pragma once

class QStringListModel;

// The port values that the value editors of node widgets complete from: one
// list for the process, written by whoever knows the values (the Editor's
// ports dictionary). Created on first use, destroyed at exit; its rows are
// read and written on the GUI thread only.
QStringListModel* PortCompletionModel();
