#pragma once
// Interim: replaced by the session layer's command-line rules.
#include <QString>
#include <QStringList>
QString QuoteParameter(const QString& arg);
