-- Dictionaries of the served application that the report module fills.

-- The message shown to the user in place of the server's text when a statement breaks the
-- named constraint.
CREATE TABLE dict_error_constraint (
  constraint_name varchar(63)   PRIMARY KEY,
  message_text    varchar(1000) NOT NULL
);

-- Kinds of nodes in the application's trees; a node is drawn and opened by its kind.
CREATE TABLE treenode_type (
  treenode_type_id   numeric(3)   PRIMARY KEY,
  treenode_type_name varchar(100) NOT NULL
);
