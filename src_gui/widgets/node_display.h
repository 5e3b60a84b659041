#pragma once

#include <QJsonObject>
#include <QString>

#include <vector>

#include <virelle/expected.h>
#include <virelle/node_instance.h>

// What a node shows and keeps, shared by the painted node and its editor
// widget.

// "IN", "OUT", "IN/OUT"; empty for other directions.
QString PortDirectionText(BT::PortDirection direction);

// The first icon file that exists: the model's icon name, the model's name,
// its node type; empty when none does.
QString ModelIconFile(const virelle::NodeModel& model);

// The label of a SubTree node's remapping box in the format in force:
// "_autoremap", or in format 3 "__autoremap" or "__shared_blackboard".
QString AutoremapText(const virelle::NodeModel& model);

// Whether a port value names a blackboard entry: it is in braces.
bool IsBlackboardText(const QString& text);

// Why a port value is not valid, read with the settings: nothing for a locked
// node or with "Settings::validate_ports" off.
virelle::Valid CheckPortText(const QString& text, BT::PortDirection direction, const QString& type, bool locked,
                             bool validate);

// A port value as its editor shows it: a CR+LF pair, a lone CR and the
// Unicode line and paragraph separators as one line break, a no-break space
// as a space. `starts`, when given, gets where each shown character starts in
// the value, and then the value's end.
QString ShownPortText(const QString& value, std::vector<qsizetype>* starts = nullptr);
// The value once its editor's text went from ShownPortText(value) to
// `edited`: the typed part takes the place of what it replaced, and the rest
// of the value keeps its own characters.
QString EditedPortText(const QString& value, const QString& edited);

// "_name", the XML key of each attribute held, and "_ports" (port name to
// value). LoadNodeState reads the same form; missing keys or values that are
// no text read as empty.
QJsonObject SaveNodeState(const virelle::NodeInstance& instance);
void LoadNodeState(virelle::NodeInstance& instance, const QJsonObject& state);
