#pragma once

#include "trajectoryserver.h"

#include <QObject>
#include <QUrlQuery>

class QWebEngineUrlRequestJob;

// The page's reads of a trajectory's frames, through the program's own
// scheme: the trajectory's address with ?index=K opens it (K: the page's
// count of its opens, so that no answer kept by the engine is taken for a
// fresh one) and answers its description as JSON once its frames are found,
// on a thread of its own; ?frame=N&index=K answers frame N (from 0) as
// binary (see TrajectoryServer).
class TrajectoryRequests : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether the request is one of these (a trajectory's address with such
    // a query); answered if so.
    bool serve(QWebEngineUrlRequestJob* job, const QString& path, const QUrlQuery& query);

private:
    vask::TrajectoryServer m_server;
};
