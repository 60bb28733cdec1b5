# What is left of the stand-in's site when its package goes, said to the operator with how
# to remove it by hand. The package made /var/lib/vkr and takes it back only when it is
# empty: the nodes' records and stored passwords in it were written by the programs, and
# /etc/vkr/kpl.sys by the operator, so they are never the package's to remove.
report_kept_site()
{
    rmdir /var/lib/vkr 2>/dev/null || :
    kept=
    for path in /var/lib/vkr /etc/vkr/kpl.sys; do
        if [ -e "$path" ]; then
            kept="$kept $path"
        fi
    done
    if [ -z "$kept" ]; then
        return 0
    fi
    echo "@PACKAGE@: the site's data is kept:"
    if [ -e /var/lib/vkr ]; then
        echo "  /var/lib/vkr: the node records and stored passwords"
    fi
    if [ -e /etc/vkr/kpl.sys ]; then
        echo "  /etc/vkr/kpl.sys: the client options file"
    fi
    echo "  and the folders that ServerDir and PasswordDir name elsewhere, if any"
    echo "To remove it by hand: rm -r$kept"
}
