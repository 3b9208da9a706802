// Writes the small demo archive that the README's run command extracts when given no archive.
#include "tests/support/archivewriter.h"

#include <QCoreApplication>

#include <cstdio>

// Builds the whole archive in memory through one ArchiveWriter, then writes it to the path given
// as the only argument; exits with 2 on wrong usage, 1 when writing fails and 0 on success.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wpress\n", argv[0]);
        return 2;
    }
    testwriter::Options options;
    options.compression = testwriter::Compression::Zlib;
    // Must be set before the writer is constructed, since it holds its own Options.
    options.chunkSize = 4096;
    testwriter::ArchiveWriter writer(options);
    writer.addMetadata();
    writer.addFile(".", "wp-config.php",
                   "<?php\ndefine('DB_NAME', 'demo');\ndefine('DB_USER', 'demo');\n");
    writer.addFile(".", "index.php", "<?php\nrequire __DIR__ . '/wp-blog-header.php';\n");
    writer.addFile("wp-content/themes/demo", "style.css",
                   "/* Theme Name: Demo */\nbody { margin: 0; font-family: sans-serif; }\n");
    // 23 bytes repeated 200 times give 4600, more than chunkSize, so this one entry spans two
    // chunks: 4096 and 504 input bytes.
    writer.addFile("wp-content/uploads/2024/05", "notes.txt",
                   QByteArray("Kestrune demo archive.\n").repeated(200));
    writer.addFile(".", "database.sql",
                   "CREATE TABLE wp_posts (ID bigint(20) unsigned NOT NULL);\n"
                   "INSERT INTO wp_posts VALUES (1);\n");
    if (!writer.writeTo(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
