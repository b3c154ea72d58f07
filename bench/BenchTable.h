// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one table the benchmark prints: one row per measurement, its limit and
// their ratio, checked against the row's target.
#include <optional>
#include <vector>

#include <QString>

struct BenchRow {
    enum class Kind {
        Time,   ///< measured and limit in seconds; target: ratio <= 1.05
        Cpu,    ///< CPU seconds over wall seconds; target: ratio <= 0.005
        Latency, ///< worst lateness of a 10 ms timer in ms, limit 20 ms; target: ratio <= 1
        Memory, ///< peak resident memory in MiB; no limit
        Count,  ///< events that must not happen, out of limit chances; target: none
        Seconds, ///< a duration shown for what it is; no limit
        Rate,   ///< events per second against a budget; target: ratio <= 1, or none at all for a budget of 0
    };
    QString name;
    Kind kind = Kind::Time;
    double measured = 0;
    double limit = 0;
    /// Why the row has no figures (the operation failed, a part is missing).
    QString failure;
    /// What the reader of the table needs to know besides the figures.
    QString note;
    /// A target of the row's own instead of its kind's.
    std::optional<double> customTarget;
    /// The machine was too busy for the row to say anything of the tool: it
    /// shows no figures and is neither met nor missed (the note says why).
    bool machineTooBusy = false;

    std::optional<double> ratio() const;
    std::optional<double> target() const;
    bool missesTarget() const;
};

class BenchTable
{
public:
    void add(const BenchRow &row) { m_rows.push_back(row); }
    const std::vector<BenchRow> &rows() const { return m_rows; }
    /// The table, the notes below it and the rows that missed their targets.
    QString render() const;
    /// Rows that could not be measured.
    int failures() const;

private:
    std::vector<BenchRow> m_rows;
};
