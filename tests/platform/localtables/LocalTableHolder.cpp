// localtable_holder FOLDER NAME COMMITTED PENDING: opens the table FOLDER/NAME exclusively,
// appends COMMITTED rows (numbered on from the rows there, in its first field) and commits them,
// appends PENDING rows more without committing, prints "held" and waits to be killed.

#include "LocalTable.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: localtable_holder FOLDER NAME COMMITTED PENDING\n");
        return 2;
    }
    TLocalTable table;
    table.DatabaseName = QString::fromLocal8Bit(argv[1]);
    table.TableName = QString::fromLocal8Bit(argv[2]);
    try {
        table.Open();
        table.FetchAll();
        int n = table.RecordCount();
        const auto append = [&](int count) {
            for (int i = 0; i < count; ++i) {
                table.Append();
                table.Field(0)->SetAsInteger(++n);
                table.Field(1)->SetAsInteger(2);
                table.Post();
            }
        };
        append(QString::fromLatin1(argv[3]).toInt());
        table.FlushBuffers();
        append(QString::fromLatin1(argv[4]).toInt());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}
