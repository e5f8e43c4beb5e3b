// The writer that the crash test kills: appends, changes and deletes records of a table in a loop
// and reports each change on standard output only after its post or delete returned.
//   "S n" before change n begins, "A n" appended, "U n" counter row set to n, "D n" deleted.
// Usage: db_crash_writer <table file> <first number>
#include "db/DBISAM.h"

#include <cstdio>
#include <cstdlib>

using namespace db;

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    TDBISAMTable table;
    table.TableName = QString::fromLocal8Bit(argv[1]);
    table.Open();
    for (long n = std::atol(argv[2]);; ++n) {
        std::printf("S %ld\n", n);
        std::fflush(stdout);
        table.Append();
        table.FieldByName(QStringLiteral("Name"))->SetValue(QStringLiteral("n%1").arg(n));
        table.FieldByName(QStringLiteral("Wert"))->SetValue(QStringLiteral("w%1").arg(n));
        table.FieldByName(QStringLiteral("Zeit"))->SetAsDateTime(static_cast<double>(n));
        table.Post();
        std::printf("A %ld\n", n);
        std::fflush(stdout);
        if (n % 3 == 0) {
            table.First(); // the counter row
            table.Edit();
            table.FieldByName(QStringLiteral("Wert"))->SetValue(QString::number(n));
            table.Post();
            std::printf("U %ld\n", n);
            std::fflush(stdout);
        }
        if (n % 4 == 0) {
            table.Last();
            table.Delete();
            std::printf("D %ld\n", n);
            std::fflush(stdout);
        }
    }
}
