#ifndef ORVELBENCH_ENDTOEND_H
#define ORVELBENCH_ENDTOEND_H

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace OrvelBench
{

// What one run of the orvel command gave.
struct ToolRun {
    bool finished = false; // started, and exited by itself with status 0
    QByteArray out;
    QByteArray err;
};

// Runs the orvel command built beside this program as a whole process over the vCard folder
// @p folder, with a person database of its own at @p databasePath, then @p arguments.
ToolRun runTool(const QString &folder, const QString &databasePath, const QStringList &arguments);

// Whether the orvel command and its vCard plugin are where this build put them.
bool toolIsBuilt();

// Reads every vCard file of @p folder once; returns the bytes read.
qint64 readFolder(const QString &folder);

// What `orvel persons` and `orvel duplicates` must print for the first @p count names.
struct ExpectedListing {
    int persons = 0;
    int duplicateGroups = 0;
    int duplicatePersons = 0;
};
ExpectedListing expectedListing(const QVector<QString> &names, int count);

// The person lines and the group lines of the command's text output.
int personLines(const QByteArray &out);
void duplicateLines(const QByteArray &out, int *groups, int *persons);

}

#endif
