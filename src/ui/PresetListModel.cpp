/*
 * Holds one segment of preset rows and the index of the selected one for QML. update is the only
 * writer, and it chooses between a full reset and change signals for single rows.
 */
#include "ui/PresetListModel.h"

namespace tonewell {

PresetListModel::PresetListModel(bool custom, QObject* parent)
    : QAbstractListModel(parent)
    , m_custom(custom) {
}

int PresetListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant PresetListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case nameRole:
        return row.name;
    case gainsRole:
        return row.gains;
    case selectedRole:
        return index.row() == m_selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> PresetListModel::roleNames() const {
    return {{nameRole, "name"}, {gainsRole, "gains"}, {selectedRole, "selected"}};
}

void PresetListModel::update(const QList<Row>& rows, int selected) {
    // A selection outside the new rows, such as 3 for a list of three, is stored as -1.
    if (selected < 0 || selected >= rows.size())
        selected = -1;
    if (rows != m_rows) {
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = rows;
        m_selected = selected;
        endResetModel();
        if (countChanges)
            Q_EMIT countChanged();
        return;
    }
    if (selected == m_selected)
        return;
    const int before = m_selected;
    m_selected = selected;
    // Only the old and new selected rows are refreshed, and -1 on either side is skipped. Moving
    // the selection from 2 to -1 refreshes row 2 alone.
    for (const int row : {before, selected}) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), {selectedRole});
    }
}

} // namespace tonewell
