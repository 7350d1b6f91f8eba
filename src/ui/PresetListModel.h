#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace tonewell {

/// One segment of the equalizer's preset picker as a list: the built-in presets or the custom
/// ones, with the selected preset's row marked. EqualizerView fills it; a custom row's rename,
/// delete and move go to EqualizerView with the row's index.
class PresetListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by EqualizerView")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool custom READ isCustom CONSTANT)
public:
    enum Role {
        nameRole = Qt::UserRole + 1, ///< the title shown in the cell
        gainsRole,                   ///< the gains as stored text, "g1|g2|…"
        selectedRole,                ///< the selected preset's row
    };
    Q_ENUM(Role)

    struct Row {
        QString name;
        QString gains;
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit PresetListModel(bool custom, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    bool isCustom() const { return m_custom; }
    const QList<Row>& rows() const { return m_rows; }
    /// The row marked selected; −1 for none.
    int selectedRow() const { return m_selected; }

    /// Shows `rows` with `selected` marked (−1 or outside the list: none). A changed list resets
    /// the model; a moved selection changes only the two rows concerned.
    void update(const QList<Row>& rows, int selected);

Q_SIGNALS:
    void countChanged();

private:
    const bool m_custom;
    QList<Row> m_rows;
    int m_selected = -1;
};

} // namespace tonewell
