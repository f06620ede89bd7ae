// What the page holds in memory at most, as its help states: the bytes of
// one entry saved alone (and of each entry of a ZIP file), and of all the
// entries of one ZIP file. The library stops an entry at its cap, by its
// declared size or as it decodes, so that neither a large entry nor a tiny
// one that decodes to gigabytes can grow the tab past them.
export const entryLimit = 512 * 2 ** 20;
export const zipLimit = 2 ** 30;

// "512 MiB", "1 GiB".
export function sizeName(bytes) {
    return bytes >= 2 ** 30 ? `${bytes / 2 ** 30} GiB` : `${bytes / 2 ** 20} MiB`;
}
