#include "archive/archive_schema.h"

QStringList archiveSchemaStep(int version)
{
    switch (version) {
    case 0:
        return {
            // One row per logger ID, kept up to date by every merge, so that the list of stations
            // reads one row per station whatever the number of records.
            QStringLiteral("CREATE TABLE loggers ("
                           " id INTEGER PRIMARY KEY,"
                           " logger_id TEXT NOT NULL UNIQUE,"
                           " records INTEGER NOT NULL DEFAULT 0,"
                           " undated INTEGER NOT NULL DEFAULT 0,"
                           " conflicts INTEGER NOT NULL DEFAULT 0,"
                           " first_at INTEGER,"
                           " last_at INTEGER,"
                           " last_collection INTEGER)"),
            QStringLiteral("CREATE TABLE collections ("
                           " id INTEGER PRIMARY KEY,"
                           " logger INTEGER NOT NULL REFERENCES loggers(id),"
                           " collected_at INTEGER NOT NULL,"  // ms since the epoch, UTC
                           " identity TEXT NOT NULL,"
                           " firmware TEXT NOT NULL,"
                           " clock_drift INTEGER,"            // seconds, NULL when not read
                           " record_count INTEGER NOT NULL,"
                           " first_index INTEGER NOT NULL,"
                           " last_index INTEGER NOT NULL,"
                           " log_file TEXT NOT NULL,"
                           " uploaded INTEGER NOT NULL,"
                           " erased INTEGER NOT NULL,"
                           " added INTEGER NOT NULL DEFAULT 0,"
                           " already_held INTEGER NOT NULL DEFAULT 0,"
                           " conflicting INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE INDEX collections_by_logger ON collections (logger, id)"),
            // The records in the order of their logger and time: a station's range is one run of
            // pages, and a merge finds what it already holds by the same key. Records sharing a
            // time are told apart by `variant` (0 for the first) and flagged as conflicting.
            // The logger time is the logger's wall clock in seconds, read as UTC: it has no zone.
            QStringLiteral("CREATE TABLE records ("
                           " logger INTEGER NOT NULL,"
                           " logged_at INTEGER NOT NULL,"
                           " variant INTEGER NOT NULL,"
                           " text TEXT NOT NULL,"
                           " logger_index INTEGER NOT NULL,"
                           " collection INTEGER NOT NULL,"
                           " conflict INTEGER NOT NULL DEFAULT 0,"
                           " PRIMARY KEY (logger, logged_at, variant)) WITHOUT ROWID"),
            // Records whose time cannot be read: kept all the same, once per text.
            QStringLiteral("CREATE TABLE undated_records ("
                           " id INTEGER PRIMARY KEY,"
                           " logger INTEGER NOT NULL,"
                           " text TEXT NOT NULL,"
                           " logger_index INTEGER NOT NULL,"
                           " collection INTEGER NOT NULL,"
                           " UNIQUE (logger, text))"),
        };
    case 1:
        return {
            // The text of a collection's last record: a later download of the new logs only reads
            // that record again and compares it, to know the logger still holds what was collected.
            QStringLiteral("ALTER TABLE collections ADD COLUMN last_record TEXT"),
            QStringLiteral("CREATE INDEX collections_by_time ON collections (logger, collected_at)"),
        };
    default: return {};
    }
}
