/*
 * tabstore: the table store library (tabstore.so).
 *
 * Phonebooks and the call log live in dBASE III tables (".dbf") with dBASE III
 * index files (".ndx") and, for phonebooks of type PDB_TYPE_PHB_LIST, a number
 * list file. The library hands out small integer table handles (1..98) and
 * offers 39 plain C functions over them. It starts no thread and holds no
 * lock between calls: every call must come from one thread at a time (the
 * caller serialises).
 *
 * Files. The table file name is used as given (UTF-8, the file system's
 * encoding); it must end in a four-character extension such as ".dbf". The
 * base is the name less those four characters: "Data/Privat.dbf" keeps its
 * index in "Data/Privati0.ndx", further number indexes in base + "i1.ndx" ..
 * "i3.ndx" (type 3) and its number list in base + "i1.nde" (type 4).
 *
 * Texts in tables and records are ANSI (Windows-1252). Every argument and
 * result is a 32-bit integer, a double or a pointer to a caller-owned text or
 * record; the library keeps no caller pointer after it returns.
 *
 * Result codes: 0 is success (some calls return a count, number or length).
 * The library's own failures are negative:
 *   -1  no free handle (PDB_Open, PDB_OpenExtern); the handle names no open
 *       table (most calls); no further match (PDB_Find, PDB_FindNextDateEZG)
 *   -2  a call-log record to append has an INDEX other than 0; a record number
 *       out of range (PDB_UpdateRecordEZG); an empty call log
 *       (PDB_FindDateEZG); the start record of a text search cannot be read
 *   -3  the phonebook record's INDEX is in the primary index but its record
 *       cannot be made current (PDB_PutRecordPHB)
 *   -4  a schema field is missing in the file (PDB_Open)
 *   -5  a write, append or delete through a handle whose table file no
 *       longer holds what the handle counts: the file was emptied, cut short
 *       or written over in place (a shorter or another table copied over
 *       it) since the handle opened it; nothing was written, and every
 *       write through the handle is refused so. Open the file again.
 *   -10 a table type outside 1..4 (PDB_Create, PDB_Open); a typed record or
 *       search call on a table opened with PDB_OpenExtern; PDB_Find on a
 *       handle that names no open table
 *   -11 PDB_FindNumberPHB on a table type without number lookup (1 or 2)
 * The dBASE layer's codes are positive, 100..140 (see PDB_TranslateError);
 * the ones met in normal work are 100 end reached, 101 start reached,
 * 103 table exists, 105 write error, 107 table already open, 109 empty table
 * or record number out of range, 114 not found, 118 duplicate INDEX, 127 the
 * table's lock held elsewhere.
 * No call throws: a call that runs out of memory returns 102 (PDB_Init,
 * PDB_Exit, PDB_Close and PDB_TranslateError still return 0,
 * PDB_GetDoubleField 0.0, PDB_GETJulianDays 0).
 *
 * Numbers in tables are read and written with '.' as the decimal point,
 * whatever C library locale the caller has set.
 *
 * Crashes. Before the first table write after an open, the index files and
 * the number list are marked as changed on disk; a process that dies before
 * closing the table leaves them marked, and the next open rebuilds them.
 *
 * Sharing. Several handles may have one table open, in this process or in
 * other programs. Every record write and append is made under the table
 * file's lock (flock); an append takes its place and its INDEX from the file
 * there, after the rows other handles appended, which then join this
 * handle's indexes. A write waits about two seconds at most for another
 * holder of the lock and then fails with 127. A write through a handle whose
 * table file was removed or replaced since it was opened (packed, created
 * anew) fails with 105; one whose file was emptied, cut short or written over
 * in place fails with -5 (see above). These checks are one look at the file's
 * status and header as the lock is taken.
 */
#ifndef TABSTORE_H
#define TABSTORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TABSTORE_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define TABSTORE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TABSTORE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Table types, the only values PDB_Create and PDB_Open accept. */
#define PDB_TYPE_PHB 1      /* phonebook, index "i0.ndx" on INDEX (unique) */
#define PDB_TYPE_EZG 2      /* call log, index "i0.ndx" on DT (not unique) */
#define PDB_TYPE_PHB_NDX 3  /* phonebook, plus "i1.ndx".."i3.ndx" on NUMMER1..3 */
#define PDB_TYPE_PHB_LIST 4 /* phonebook, plus the number list "i1.nde" */

/* Flags of PDB_Find. */
#define PDB_FIND_FROM_START 1 /* start at record 1, else continue */
#define PDB_FIND_CASE 2       /* compare case-sensitively */
#define PDB_FIND_PREFIX 4     /* the field must begin with the text */
#define PDB_FIND_ALL 8        /* every character field, field argument ignored */

/* Logical field numbers of the phonebook schema. */
enum {
    PDB_PHB_INDEX = 0,
    PDB_PHB_NAME,
    PDB_PHB_ADRESSE,
    PDB_PHB_PLZ,
    PDB_PHB_ORT,
    PDB_PHB_DESC,
    PDB_PHB_NUMMER1,
    PDB_PHB_NUMMER2,
    PDB_PHB_NUMMER3,
    PDB_PHB_NUMMERI1,
    PDB_PHB_NUMMERI2,
    PDB_PHB_NUMMERI3,
    PDB_PHB_ANSAGE,
    PDB_PHB_EMAIL,
    PDB_PHB_CHANGED
};

/* Logical field numbers of the call-log schema. */
enum {
    PDB_EZG_INDEX = 0,
    PDB_EZG_DT,
    PDB_EZG_DATE,
    PDB_EZG_TIME,
    PDB_EZG_NBST,
    PDB_EZG_AMT,
    PDB_EZG_PROVIDER,
    PDB_EZG_RUFNUMMER,
    PDB_EZG_MSN,
    PDB_EZG_DUR,
    PDB_EZG_TAX,
    PDB_EZG_SAVING,
    PDB_EZG_FILE,
    PDB_EZG_NEW,
    PDB_EZG_ORGINAT,
    PDB_EZG_STATE
};

/*
 * Text slots: reading fills a slot with the field's text blank-padded to the
 * field's width and cut to the slot; a NUL follows only where the slot is
 * wider than the field. Writing takes a slot up to its first NUL or its whole
 * width, then cuts or pads it to the field's width.
 */

#pragma pack(push, 1)
/* One phonebook row, 629 bytes, no padding. */
typedef struct PHB_RECORD {
    double INDEX; /* unique key; 0 asks PDB_PutRecordPHB to append */
    char NAME[50];
    char ADRESSE[50];
    char PLZ[10];
    char ORT[50];
    char DESC[127];
    char NUMMER1[35];
    char NUMMER2[35];
    char NUMMER3[35];
    char ANSAGE[127]; /* announcement sound file */
    char EMAIL[100];
    char CHANGED[2]; /* "T" or "N" */
} PHB_RECORD;
#pragma pack(pop)

/* One call-log row, 312 bytes, natural alignment. */
typedef struct EZG_RECORD {
    double INDEX; /* must be 0 for PDB_PutRecordEZG, which writes the key here */
    double DT;    /* day number with the time as fraction */
    int32_t DATE; /* day number (days since 1899-12-30) */
    char TIME[9];
    char reserved_[3]; /* alignment of the next member */
    double NBST;
    double AMT;
    char PROVIDER[21];
    char RUFNUMMER[36];
    char MSN[31];
    double DUR;
    double TAX;    /* stored with 2 decimals */
    double SAVING; /* stored with 2 decimals */
    char FILE[128];
    double NEW;
    double ORGINAT;
    double STATE;
} EZG_RECORD;

TABSTORE_STATIC_ASSERT(sizeof(PHB_RECORD) == 629, "PHB_RECORD is 629 bytes");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, NAME) == 8, "PHB_RECORD.NAME");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, ADRESSE) == 58, "PHB_RECORD.ADRESSE");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, PLZ) == 108, "PHB_RECORD.PLZ");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, ORT) == 118, "PHB_RECORD.ORT");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, DESC) == 168, "PHB_RECORD.DESC");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, NUMMER1) == 295, "PHB_RECORD.NUMMER1");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, NUMMER2) == 330, "PHB_RECORD.NUMMER2");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, NUMMER3) == 365, "PHB_RECORD.NUMMER3");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, ANSAGE) == 400, "PHB_RECORD.ANSAGE");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, EMAIL) == 527, "PHB_RECORD.EMAIL");
TABSTORE_STATIC_ASSERT(offsetof(PHB_RECORD, CHANGED) == 627, "PHB_RECORD.CHANGED");

TABSTORE_STATIC_ASSERT(sizeof(EZG_RECORD) == 312, "EZG_RECORD is 312 bytes");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, DT) == 8, "EZG_RECORD.DT");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, DATE) == 16, "EZG_RECORD.DATE");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, TIME) == 20, "EZG_RECORD.TIME");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, NBST) == 32, "EZG_RECORD.NBST");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, AMT) == 40, "EZG_RECORD.AMT");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, PROVIDER) == 48, "EZG_RECORD.PROVIDER");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, RUFNUMMER) == 69, "EZG_RECORD.RUFNUMMER");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, MSN) == 105, "EZG_RECORD.MSN");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, DUR) == 136, "EZG_RECORD.DUR");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, TAX) == 144, "EZG_RECORD.TAX");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, SAVING) == 152, "EZG_RECORD.SAVING");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, FILE) == 160, "EZG_RECORD.FILE");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, NEW) == 288, "EZG_RECORD.NEW");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, ORGINAT) == 296, "EZG_RECORD.ORGINAT");
TABSTORE_STATIC_ASSERT(offsetof(EZG_RECORD, STATE) == 304, "EZG_RECORD.STATE");

/* ---- Frame ------------------------------------------------------------- */

/* Empties the handle table; tables still open are abandoned (nothing of them
 * is written). Call once before any other call. Returns 0. */
TABSTORE_API int32_t PDB_Init(void);

/* Closes every open table as PDB_Close does. Returns 0. */
TABSTORE_API int32_t PDB_Exit(void);

/* An open table follows changes that other programs make to its file: a
 * lookup learns of one from the kernel's change notices, a moment after the
 * write that made it, and then reads the file again. This call takes every
 * notice the kernel holds now, so that the next lookup answers for each
 * change made before the call (a caller that has just changed a table file
 * itself, or was told it was changed). Returns 0. */
TABSTORE_API int32_t PDB_FollowChanges(void);

/* Creates the table file from the type's schema and the type's index files
 * (index files always replace files of that name; type 4 also removes a
 * number list left from an earlier table of that name). Does not open it.
 * The files are written under temporary names (the table's name followed by
 * ".new-...") and renamed into place, the table last: a crash leaves either
 * no table or a whole one. A folder or FIFO of the name is never replaced
 * (104); a symbolic link keeps leading to the new table.
 * overwrite: non-zero replaces an existing table file.
 * Returns 0; -10 type outside 1..4; 103 the file exists and overwrite is 0;
 * 107 overwrite set while a handle has this table open; 104/105 file errors
 * (105 also when the disk does not confirm the new name: the table may be in
 * place, but a power cut could undo it); or the code of the last index file
 * that could not be created. */
TABSTORE_API int32_t PDB_Create(const char* name, int32_t overwrite, int32_t type);

/* Opens a table of the given type and stores its handle (1..98) in *handle
 * at once. Missing, damaged or stale index files and number lists are
 * rebuilt from the table. After opening, the last physical record is current.
 * A file made longer than what was written to it (a hole at its end) holds
 * no records in that hole, as a cut file holds none past its end. Whole
 * records after those the header counts are counted too (records of zero
 * bytes only excepted), so nothing is written over them; the header counts
 * them from the next write on. A caller learns of them by comparing
 * PDB_GetNumRecords with the header's count.
 * Returns 0; -1 no free handle (*handle unchanged); -4 a schema field is
 * missing from the file; -10 type outside 1..4; 104 cannot open, 108 not a
 * dBASE table or one whose header lengths disagree with its field list (the
 * list not ending where the header length says, a record length other than
 * the fields'), or a phonebook (types 1, 3, 4) with two or more whole
 * records after those its header counts (one is what a killed append
 * leaves), 102 its indexes and number list would need more than half the
 * machine's memory, or another dBASE code. On failure the stored handle names
 * no open table and must not be used. */
TABSTORE_API int32_t PDB_Open(int32_t* handle, const char* name, int32_t type);

/* Opens any dBASE table without indexes; logical field n is the file's field
 * n (0..49). Typed record and key/number/date searches refuse it (-10).
 * Returns 0, -1 no free handle, or the dBASE code. */
TABSTORE_API int32_t PDB_OpenExtern(int32_t* handle, const char* name);

/* Writes a changed record buffer, saves changed indexes and the number list,
 * and frees the handle. Returns 0, also for a handle not in use. */
TABSTORE_API int32_t PDB_Close(int32_t handle);

/* Removes the records marked deleted from the named table (not open in any
 * handle). Index files and the number list become stale: delete them before
 * opening the table again. Returns 0; 107 the table is open in a handle; or
 * the dBASE code (104, 108 also for a header whose lengths disagree with its
 * field list or that counts two or more records fewer than the file holds,
 * which is left as it is, 105 also when the disk does not confirm the packed
 * table, ...). */
TABSTORE_API int32_t PDB_PackDatabase(const char* name);

/* Writes the table's header and field list as text lines to standard error.
 * Returns 0, or -1 when the handle names no open table. */
TABSTORE_API int32_t PDB_DumpHeader(int32_t handle);

/* Writes the code's name ("NOT_FOUND" for 114, "DBNO_ERROR" for 0) or
 * "Error: %d" for codes without a name (101, 139, every negative code) into
 * buffer, which must hold at least 23 bytes. Returns 0. */
TABSTORE_API int32_t PDB_TranslateError(int32_t code, char* buffer);

/* ---- Record exchange and navigation (-1: handle names no open table) ---- */

/* Updates the row with record->INDEX when the primary index holds it (the
 * current record where that holds the INDEX, as two records of one INDEX
 * written elsewhere are told apart, else the INDEX's first record),
 * otherwise appends a row under a new INDEX (one above the highest INDEX a
 * row holds or this handle gave; where that does not fit the INDEX field,
 * the lowest INDEX from 1 no row holds) and writes that INDEX back into
 * record->INDEX once the row is written. Type 4 updates the number list.
 * Returns 0, -1, -10 extern table or call log, -3 indexed row unreadable,
 * 118 duplicate INDEX (an update to another row's INDEX, or no INDEX left
 * that fits the field), 125 a text a field of the table cannot take
 * (nothing is written), or another dBASE code. */
TABSTORE_API int32_t PDB_PutRecordPHB(int32_t handle, PHB_RECORD* record);

/* Copies the current record into *record (INDEX and the eleven text slots).
 * Returns 0, -1, -10 extern table or call log. */
TABSTORE_API int32_t PDB_GetRecordPHB(int32_t handle, PHB_RECORD* record);

/* Appends a call-log row; record->INDEX must be 0 and receives the new INDEX
 * (as PDB_PutRecordPHB gives one). Returns 0, -1, -2 INDEX not 0, -10 extern
 * table or phonebook, 125 a value a field cannot take (a number wider than
 * its field; nothing is written), or a dBASE code. */
TABSTORE_API int32_t PDB_PutRecordEZG(int32_t handle, EZG_RECORD* record);

/* Rewrites every field but INDEX of record number n. Returns 0, -1,
 * -10 extern table or phonebook,
 * -2 n below 0 or above the record count, 109 n is 0, 125 a value a field
 * cannot take, or the code of a failed read or write of record n (nothing is
 * written then). */
TABSTORE_API int32_t PDB_UpdateRecordEZG(int32_t handle, const EZG_RECORD* record, int32_t n);

/* Copies the current record into *record (all 16 fields; DATE as day
 * number, 1 for a blank date or one before 1900). Returns 0, -1 (also when
 * DATE cannot be read), -10 extern table or phonebook. */
TABSTORE_API int32_t PDB_GetRecordEZG(int32_t handle, EZG_RECORD* record);

/* Marks the current record deleted and writes it; type 4 then drops its
 * number-list entries. Returns 0, -1, 109 no current record, or a code. */
TABSTORE_API int32_t PDB_DeleteRecord(int32_t handle);

/* Makes physical record n current, deleted or not. 0, -1, 109 out of range. */
TABSTORE_API int32_t PDB_GetRecord(int32_t handle, int32_t n);

/* Writes the record buffer as record n, updating the open indexes.
 * 0, -1, 109 out of range, 118 duplicate unique key, or a dBASE code. */
TABSTORE_API int32_t PDB_PutRecord(int32_t handle, int32_t n);

/* Navigation over records not marked deleted. First: 109 empty table, 100
 * all deleted. Last: 109 empty, 101 all deleted. Next: 100 at the end.
 * Prev: 101 at the start. Running off an end leaves the last record reached
 * current (possibly a deleted one). Also -1. */
TABSTORE_API int32_t PDB_GetFirstRecord(int32_t handle);
TABSTORE_API int32_t PDB_GetLastRecord(int32_t handle);
TABSTORE_API int32_t PDB_GetNextRecord(int32_t handle);
TABSTORE_API int32_t PDB_GetPrevRecord(int32_t handle);

/* all != 0: physical record count; all == 0: live records, counted by a scan
 * that leaves the last record current. -1 not open. */
TABSTORE_API int32_t PDB_GetNumRecords(int32_t handle, int32_t all);

/* Current record number (0 while none), -1 not open. */
TABSTORE_API int32_t PDB_GetCurRecNo(int32_t handle);

/* 1 when the current record is marked deleted, 0 otherwise, -1 not open. */
TABSTORE_API int32_t PDB_RecordDeleted(int32_t handle);

/* Number of fields in the file, -1 not open. */
TABSTORE_API int32_t PDB_FieldCount(int32_t handle);

/* Field calls take logical field numbers (the position in the table type's
 * schema; for extern tables the file's own field number). */

/* Copies the field as text, blank-padded to its width, plus NUL (buffer of at
 * least width + 1 bytes). Returns the width, 0 for a field the file lacks,
 * -1 not open. */
TABSTORE_API int32_t PDB_GetField(int32_t handle, int32_t field, char* buffer);

/* The field's numeric value; 0.0 when it cannot be read, -1.0 not open. */
TABSTORE_API double PDB_GetDoubleField(int32_t handle, int32_t field);

/* The field's width (0 for a field the file lacks), -1 not open. */
TABSTORE_API int32_t PDB_GetFieldLen(int32_t handle, int32_t field);

/* The field's name (at most 10 characters and NUL) into buffer (11 bytes).
 * 0, 124 for a field the file lacks (buffer gets ""), -1 not open. */
TABSTORE_API int32_t PDB_GetFieldName(int32_t handle, int32_t field, char* buffer);

/* The field's dBASE type letter ('C', 'N', 'D', ...), 0 for a field the file
 * lacks, -1 not open. */
TABSTORE_API int32_t PDB_GetFieldType(int32_t handle, int32_t field);

/* Sets the field in the record buffer (written when the current record
 * moves, by PDB_PutRecord, or at close). 0, -1, 124 no such field, 125 text
 * the numeric, date or logical field cannot take. */
TABSTORE_API int32_t PDB_PutField(int32_t handle, int32_t field, const char* text);

/* Sets a numeric field formatted with the field's decimals. Codes as
 * PDB_PutField (125 also when the value does not fit the width). */
TABSTORE_API int32_t PDB_PutDoubleField(int32_t handle, int32_t field, double value);

/* Day number of an eight-digit date text (2 for "19000101"); 0 when the
 * handle names no open table or the text is no valid date. */
TABSTORE_API int32_t PDB_GETJulianDays(int32_t handle, const char* date);

/* ---- Searches ------------------------------------------------------------ */

/* Linear text search over character fields from the table's search position
 * (see PDB_FIND_*). Without PDB_FIND_CASE the caller's text is lower-cased in
 * place. A match stays current and the search position stays on it.
 * The search position belongs to the handle number and is kept across
 * close and open; the first search on a table passes PDB_FIND_FROM_START.
 * 0 match; -1 no further match (also when the position lies past the end);
 * -2 the start record cannot be read (also before any search was started);
 * -10 not open. */
TABSTORE_API int32_t PDB_Find(int32_t handle, char* text, int32_t field, int32_t flags);

/* First live row, in number-list order (type 4, digits only) or through the
 * number indexes (type 3), holding the number in NUMMER1..3. Type 3 compares
 * the digits of the number (at most 34 characters, blank-padded) with the
 * NUMMERn keys and confirms a hit by NUMMERIn, which callers write with
 * PDB_PutField. A number without digits finds nothing.
 * 0 found (current); 114 not found (or 100 from the third index's walk);
 * -1; -10 extern; -11 type 1 or 2. */
TABSTORE_API int32_t PDB_FindNumberPHB(int32_t handle, const char* number);

/* Makes the row with this INDEX current (through the primary index; a
 * deleted row is found too while the index holds its key, i.e. until the
 * table is packed and its index rebuilt). 0, 114, -1, -10. */
TABSTORE_API int32_t PDB_FindIndexPHB(int32_t handle, double key);

/* First physical row whose first field equals key (no index). 0, 100 none,
 * 109 empty table, -1. */
TABSTORE_API int32_t PDB_FindIndexE(int32_t handle, double key);

/* First live call-log row with from <= DT <= to, in DT order. 0; -1 not open
 * or the walk passed to; -2 empty table; -10 extern; 100 end reached. */
TABSTORE_API int32_t PDB_FindDateEZG(int32_t handle, double from, double to);

/* Next live row of the range in DT order. 0; -1 passed to (or not open);
 * -10 extern; 100 end reached. */
TABSTORE_API int32_t PDB_FindNextDateEZG(int32_t handle, double from, double to);

#ifdef __cplusplus
}
#endif

#endif /* TABSTORE_H */
