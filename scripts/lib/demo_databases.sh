# What both demo scripts share (sourced, with $root the repository, $work the run's folder and a
# function `step` for headings): the private server and the two demo databases.

# Starts the private MariaDB server in $work/server; sets $facts and the functions `fact`
# (a fact of the server) and `client` (the mariadb client on the server, password exported).
start_demo_server() {
  step "starting a private MariaDB server on 127.0.0.1"
  "$root/scripts/test-server.sh" start "$work/server"
  facts="$work/server/server.conf"
  export MYSQL_PWD
  MYSQL_PWD=$(fact password)
}
fact() { sed -n "s/^$1=//p" "$facts"; }
client() { mariadb --no-defaults -h"$(fact host)" -P"$(fact port)" -u"$(fact user)" "$@"; }

# The two demo databases: demo_source and demo_target, three tables each, with rows that differ
# in every way a comparison tells apart.
make_demo_databases() {
  step "making two demo databases that differ: demo_source and demo_target"
  for db in demo_source demo_target; do
    client -e "CREATE DATABASE $db CHARACTER SET utf8mb4;
      CREATE TABLE $db.customers (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL,
        city VARCHAR(40) NULL) ENGINE=InnoDB;
      CREATE TABLE $db.orders (id INT PRIMARY KEY, customer_id INT NOT NULL,
        amount DECIMAL(10,2) NOT NULL, placed DATE NOT NULL,
        FOREIGN KEY (customer_id) REFERENCES customers (id)) ENGINE=InnoDB;
      CREATE TABLE $db.products (code VARCHAR(12) PRIMARY KEY, title VARCHAR(60) NOT NULL,
        description TEXT NULL, price DECIMAL(8,2) NOT NULL) ENGINE=InnoDB;"
  done
  client -e "
    INSERT INTO demo_source.customers VALUES (1, 'Anna Berg', 'Oslo'), (2, 'Boris Kalns', 'Riga'),
      (3, 'Chen Wei', NULL), (4, 'Dora Hübner', 'Graz'), (5, 'Emil Sørensen', 'Aarhus');
    INSERT INTO demo_source.orders VALUES (100, 1, 120.50, '2024-03-01'),
      (101, 1, 17.00, '2024-03-05'), (102, 2, 99.99, '2024-04-11'), (103, 4, 5.25, '2024-05-02'),
      (104, 5, 310.00, '2024-05-20');
    INSERT INTO demo_source.products VALUES ('A-100', 'Kettle', 'Stainless steel, 1.7 l', 39.90),
      ('B-200', 'Toaster', 'Two slots', 24.50), ('C-300', 'Blender', 'Says \"vroom\"', 59.00),
      ('D-400', 'Grinder', NULL, 19.99);
    INSERT INTO demo_target.customers VALUES (1, 'Anna Berg', 'Bergen'), (2, 'Boris Kalns', 'Riga'),
      (3, 'Chen Wei', NULL), (9, 'Old Customer', 'Nowhere');
    INSERT INTO demo_target.orders VALUES (100, 1, 120.50, '2024-03-01'),
      (101, 1, 18.00, '2024-03-05'), (102, 2, 99.99, '2024-04-11'), (900, 9, 1.00, '2020-01-01');
    INSERT INTO demo_target.products VALUES ('A-100', 'Kettle', 'Stainless steel, 1.5 l', 39.90),
      ('B-200', 'Toaster', 'Two slots', 22.00), ('Z-999', 'Discontinued', NULL, 1.00);"
  for table in customers orders products; do
    printf '  %-10s source %s rows, target %s rows\n' "$table" \
      "$(client -N -e "SELECT COUNT(*) FROM demo_source.$table")" \
      "$(client -N -e "SELECT COUNT(*) FROM demo_target.$table")"
  done
}
