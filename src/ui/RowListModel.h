#pragma once

#include <QAbstractListModel>
#include <QList>
#include <algorithm>

namespace tonewell {

/// A flat list model over value rows that each carry a unique `key` and compare with `==`.
/// `setRows` brings the rows to a fresh list with the signals a view needs to keep its delegates:
/// rows that went are removed, rows that came are inserted, rows that changed place are moved and
/// rows whose values changed get `dataChanged`; a row that is the same is left alone.
template <typename Row> class RowListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

    const QList<Row>& rows() const { return m_rows; }

protected:
    /// The row at `index`, or null for an index that is not one of this list's rows.
    const Row* rowAt(const QModelIndex& index) const {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return nullptr;
        return &m_rows[index.row()];
    }

    void setRows(const QList<Row>& fresh) {
        const auto keyIn = [](const QList<Row>& list, const auto& key) {
            return std::any_of(list.begin(), list.end(),
                               [&](const Row& row) { return row.key == key; });
        };
        // From the end, so the rows still to look at keep their numbers.
        for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
            if (keyIn(fresh, m_rows[i].key))
                continue;
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
        // Rows before `i` already match; every row left in m_rows is somewhere in `fresh`.
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            const Row& wanted = fresh[i];
            if (i >= m_rows.size() || !(m_rows[i].key == wanted.key)) {
                qsizetype from = i + 1;
                while (from < m_rows.size() && !(m_rows[from].key == wanted.key))
                    ++from;
                if (from < m_rows.size()) {
                    beginMoveRows({}, int(from), int(from), {}, int(i));
                    m_rows.move(from, i);
                    endMoveRows();
                } else {
                    beginInsertRows({}, int(i), int(i));
                    m_rows.insert(i, wanted);
                    endInsertRows();
                    continue;
                }
            }
            if (!(m_rows[i] == wanted)) {
                m_rows[i] = wanted;
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        }
    }

    /// Replaces one row's values in place (same key), announcing the change.
    void replaceRow(qsizetype i, const Row& row) {
        if (m_rows[i] == row)
            return;
        m_rows[i] = row;
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }

private:
    QList<Row> m_rows;
};

} // namespace tonewell
