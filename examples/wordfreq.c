/* wordfreq.c -- count the words of a text file and list the most frequent.
 *
 * Usage: wordfreq FILE [COUNT]
 *
 * Words are runs of letters; case does not matter. The table grows as needed, so a long file costs memory in proportion to the number of different words it holds, not to its size.
 */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_WORD 64

struct entry {
    char word[MAX_WORD];
    long count;
};

static struct entry *table;
static size_t used;
static size_t room;

static struct entry *find(const char *word)
{
    size_t i;

    for (i = 0; i < used; i++)
        if (strcmp(table[i].word, word) == 0)
            return &table[i];
    if (used == room) {
        room = room ? room * 2 : 256;
        table = realloc(table, room * sizeof *table);
        if (table == NULL) {
            fprintf(stderr, "wordfreq: out of memory after %lu different words\n", (unsigned long) used);
            exit(2);
        }
    }
    strcpy(table[used].word, word);
    table[used].count = 0;
    return &table[used++];
}

static int by_count(const void *a, const void *b)
{
    const struct entry *x = a, *y = b;

    if (x->count != y->count)
        return x->count < y->count ? 1 : -1;
    return strcmp(x->word, y->word);
}

int main(int argc, char **argv)
{
    FILE *in;
    char word[MAX_WORD];
    size_t length = 0, i, shown;
    int c;

    if (argc < 2) {
        fprintf(stderr, "usage: wordfreq FILE [COUNT]\n");
        return 1;
    }
    in = fopen(argv[1], "r");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    shown = argc > 2 ? (size_t) strtoul(argv[2], NULL, 10) : 20;

    while ((c = getc(in)) != EOF) {
        if (isalpha(c) && length < MAX_WORD - 1) {
            word[length++] = (char) tolower(c);
        } else if (length > 0) {
            word[length] = '\0';
            find(word)->count++;
            length = 0;
        }
    }
    if (length > 0) {            /* the last word of a file without a final line end still counts */
        word[length] = '\0';
        find(word)->count++;
    }
    fclose(in);

    qsort(table, used, sizeof *table, by_count);
    for (i = 0; i < used && i < shown; i++)
        printf("%6ld  %s\n", table[i].count, table[i].word);
    printf("%lu different words; the most frequent is \"%s\", seen %ld times in %s\n", (unsigned long) used, used ? table[0].word : "", used ? table[0].count : 0L, argv[1]);
    free(table);
    return 0;
}
