#pragma once

#include <QByteArray>
#include <QVariant>
#include <memory>

namespace tonewell {

/// Owning handle for one libplist node tree, and the conversions between it and the QVariant
/// forms the user-defaults store holds (see UserDefaults for the list of types).
class PlistNode {
public:
    PlistNode() = default;
    /// Takes ownership of a root node (a `plist_t`).
    explicit PlistNode(void* node);

    explicit operator bool() const { return m_node != nullptr; }
    void* get() const { return m_node.get(); }
    /// Gives up ownership, for handing the node to a parent array or dictionary.
    void* release() { return m_node.release(); }

    /// A null node when `value` has no property-list form: an unsupported type, a string or key
    /// holding U+0000, an integer beyond the signed 64-bit range, a date outside 1933...2069
    /// (32-bit seconds around 2001).
    static PlistNode fromVariant(const QVariant& value);
    /// XML or binary property-list bytes; a null node when they are not a property list.
    static PlistNode parse(const QByteArray& bytes);

    bool isDictionary() const;
    /// Nodes with no QVariant form (uids) read as an invalid QVariant and are left out of arrays
    /// and dictionaries.
    QVariant toVariant() const;
    /// Empty when the tree cannot be written.
    QByteArray toXml() const;

private:
    struct Free {
        void operator()(void* node) const noexcept;
    };

    std::unique_ptr<void, Free> m_node;
};

} // namespace tonewell
