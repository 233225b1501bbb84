/*
 * Puts double quotes around an argument that is empty or holds a space or quote.
 */
#include "platform/CommandLine.h"
QString QuoteParameter(const QString& arg)
{
    if (!arg.isEmpty() && !arg.contains(QLatin1Char(' ')) && !arg.contains(QLatin1Char('"')))
        return arg;
    QString q = arg;
    // Backslashes are doubled first, or those added before quotes would be doubled too.
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}
