#pragma once

// The numbers 1 to count as rows of one column n, in the engine's SQL: what
// the queue benchmarks fill their tables from in one statement.

#include <QString>

inline QString NumberRows(bool postgres, int count)
{
    return postgres ? QStringLiteral("SELECT g AS n FROM generate_series(1, %1) AS g").arg(count)
                    : QStringLiteral(
                          "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < %1) "
                          "SELECT n FROM s")
                          .arg(count);
}
