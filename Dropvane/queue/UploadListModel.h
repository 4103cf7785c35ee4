#pragma once

#include "UploadQueue.h"

#include <QAbstractListModel>

namespace dropvane {

// The queue's items for QML. Rows change in place: a new state updates one
// row, it never resets the list.
class UploadListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        UrlRole,
        FileNameRole,
        StateRole, // "waiting" (held ones too), "uploading", "complete", "failed"
        // A failure's text; for a held row what it waits for ("Sign in to send") or "".
        MessageRole,
        SpaceNameRole,
        // While uploading: the share sent, 0 to 1; -1 while the file is
        // checksummed before anything is sent. 0 otherwise.
        ProgressRole,
    };

    explicit UploadListModel(const QList<UploadQueue::Item> &items, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Called by the queue around its changes.
    void beginAppend(int first, int last) { beginInsertRows({}, first, last); }
    void endAppend() { endInsertRows(); }
    void beginRemove(int first, int last) { beginRemoveRows({}, first, last); }
    void endRemove() { endRemoveRows(); }
    void rowChanged(int row);
    void progressChanged(int row);

    // What the progress role shows for an item.
    static double shownProgress(const UploadQueue::Item &item);
    // The row a list shown anew starts at: the first still to be sent (waiting
    // or uploading), else the last; -1 without rows.
    Q_INVOKABLE int rowToShow() const { return rowToShow(m_items); }
    static int rowToShow(const QList<UploadQueue::Item> &items);

private:
    const QList<UploadQueue::Item> &m_items;
};

} // namespace dropvane
