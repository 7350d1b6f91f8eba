#pragma once

#include "radio/RadioChannelResponse.h"

#include <QList>

class QTextStream;

namespace tonewell {

class Application;

/// `tonewell radio play`: hands `list` to the radio queue and plays its `index`-th station
/// (from 0) until quit. On a terminal one status line shows the station, its stream title and
/// buffering (space pauses and resumes, n next, p previous, q quits); otherwise standard input
/// takes one command a line (pause, resume, next, previous, status, quit) and each change of
/// state is a line on `out`. Returns the exit status.
int runRadioPlay(Application& app, QList<RadioChannelResponse> list, int index, QTextStream& out);

/// `tonewell radio favourite`: adds the `index`-th station of `list` to the favourite
/// stations, or removes it when it is one, and says which.
int runRadioFavourite(Application& app, const QList<RadioChannelResponse>& list, int index,
                      QTextStream& out);

} // namespace tonewell
