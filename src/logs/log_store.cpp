/*
 * Clearing drops every entry's text, not only those below the count.
 */
#include "logs/log_store.h"

void LogStore::clear()
{
    for (QString &entry : m_entries)
        entry.clear();
    m_count = 0;
}
